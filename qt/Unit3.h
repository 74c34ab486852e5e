#pragma once

#include "qt/Shell.h"
#include "qt/TModalForm.h"

class QLabel;
class TApplication;
class TButton;

// The version dialog: the program's name and version, a notice line and the maker's web address.
class TForm3 final : public TModalForm {
  Q_OBJECT
 public:
  // The maker's page: shown as Label3's caption and opened when it is clicked.
  static const QString kMakerAddress;

  // An error opening the address goes to `errors`.
  explicit TForm3(TApplication& errors, QWidget* parent = nullptr);

  void SetUrlOpener(UrlOpener opener) { opener_ = std::move(opener); }
  // Label2's caption; the label grows with its text.
  void SetVersionText(const QString& text);

  void Button1Click();
  void Label3Click();

  QLabel* Image1;
  QLabel* Label2;
  QLabel* Label1;
  QLabel* Label3;
  TButton* Button1;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void FirstShowing() override;

 private:
  TApplication& errors_;
  UrlOpener opener_ = ShellOpen;
};
