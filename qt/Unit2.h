#pragma once

#include <optional>

#include "core/Settings.h"
#include "present/Forms.h"
#include "qt/TModalForm.h"

class QComboBox;
class QLabel;
class QLineEdit;
class TButton;
class TSpinEdit;

// The settings dialog: edits a copy of the seven settings and hands them back on OK only.
class TForm2 final : public TModalForm, private telvaro::ISettingsFields {
  Q_OBJECT
 public:
  TForm2(const QString& applicationTitle, QWidget* parent = nullptr);

  // Refills every field from `settings` and shows the dialog modally: the settings as the
  // fields hold them after OK, nothing after cancel or the close box.
  std::optional<telvaro::TMonitorSettings> Open(const telvaro::TMonitorSettings& settings);

  void Button1Click();
  void Button2Click();
  // Sets key to a null character to discard it.
  void Edit1KeyPress(QChar& key);

  QLabel* Label1;
  QLineEdit* Edit1;  // IPAddress
  QLabel* Label2;
  TSpinEdit* SpinEdit1;  // PortNo
  QLabel* Label3;
  TSpinEdit* SpinEdit2;  // Interval
  QLabel* Label8;
  QLabel* Label4;
  TSpinEdit* SpinEdit3;  // TimeOut
  QLabel* Label9;
  QLabel* Label5;
  QComboBox* ComboBox1;  // DeviceName
  QLabel* Label6;
  TSpinEdit* SpinEdit4;  // DeviceStart
  QLabel* Label11;
  QLabel* Label7;
  TSpinEdit* SpinEdit5;  // DeviceNum
  TButton* Button1;      // OK
  TButton* Button2;      // キャンセル

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void FirstShowing() override;

 private:
  // telvaro::ISettingsFields
  void ClearComboBox1() override;
  void AddComboBox1Item(const std::string& name) override;
  void SetEdit1Text(const std::string& text) override;
  void SetSpinEditValue(int number, int value) override;
  void SetComboBox1Index(int index) override;
  std::string Edit1Text() const override;
  int SpinEditValue(int number) const override;
  int ComboBox1Index() const override;

  TSpinEdit* SpinEdit(int number) const;
  bool FilterEdit1Key(QKeyEvent& event);
  bool FilterEdit1Input(QInputMethodEvent& event);
  void ComboBox1Edited(const QString& text);
  void WidenList();

  std::optional<telvaro::TMonitorSettings> chosen_;  // by OK
};
