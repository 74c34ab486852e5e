#pragma once

#include "qt/Shell.h"
#include "qt/TModalForm.h"

class QLabel;
class TButton;

// The version dialog: the program's name and version, a notice line and the maker's web address.
class TForm3 final : public TModalForm {
  Q_OBJECT
 public:
  explicit TForm3(const QString& applicationTitle, QWidget* parent = nullptr);

  void SetUrlOpener(UrlOpener opener) { opener_ = std::move(opener); }
  // Label2's caption; the label grows with its text.
  void SetVersionText(const QString& text);

  void Button1Click();
  void Label3Click();

  QLabel* Image1;
  QLabel* Label2;  // the version text
  QLabel* Label1;  // the notice
  QLabel* Label3;  // the maker's address
  TButton* Button1;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void FirstShowing() override;

 private:
  UrlOpener opener_ = ShellOpen;
};
