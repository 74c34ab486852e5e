#pragma once

#include "core/Settings.h"
#include "qt/TModalForm.h"

class QComboBox;
class QLabel;
class QLineEdit;
class TButton;
class TSpinEdit;

// The settings dialog: edits a copy of the seven settings and writes them back on OK only.
class TForm2 final : public TModalForm {
  Q_OBJECT
 public:
  explicit TForm2(QWidget* parent = nullptr);

  // Refills every field from settings and shows the dialog modally; OK writes into settings.
  void Open(telvaro::TMonitorSettings& settings);

  void Button1Click();
  void Button2Click();
  // Sets key to a null character to discard it.
  void Edit1KeyPress(QChar& key);

  QLabel* Label1;
  QLineEdit* Edit1;
  QLabel* Label2;
  TSpinEdit* SpinEdit1;
  QLabel* Label3;
  TSpinEdit* SpinEdit2;
  QLabel* Label8;
  QLabel* Label4;
  TSpinEdit* SpinEdit3;
  QLabel* Label9;
  QLabel* Label5;
  QComboBox* ComboBox1;
  QLabel* Label6;
  TSpinEdit* SpinEdit4;
  QLabel* Label11;
  QLabel* Label7;
  TSpinEdit* SpinEdit5;
  TButton* Button1;
  TButton* Button2;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void FirstShowing() override;

 private:
  bool FilterEdit1Key(QKeyEvent& event);
  bool FilterEdit1Input(QInputMethodEvent& event);
  void ComboBox1Edited(const QString& text);

  telvaro::TMonitorSettings* target_ = nullptr;
};
