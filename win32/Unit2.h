#pragma once

// The settings dialog: shows the seven settings in its fields each time it opens and
// hands them back when OK closes it.

#include <memory>
#include <optional>

#include "core/Settings.h"
#include "present/Forms.h"
#include "win32/TButton.h"
#include "win32/TComboBox.h"
#include "win32/TModalForm.h"
#include "win32/TSpinEdit.h"

class TForm2 final : public TModalForm, private telvaro::ISettingsFields {
 public:
  TForm2(TApplication& application, HWND owner);

  // Refills every field from `settings` and shows the dialog modally; the fields' values
  // when OK closed it, nothing when it was cancelled.
  std::optional<telvaro::TMonitorSettings> Open(const telvaro::TMonitorSettings& settings);

  void Button1Click();
  void Button2Click();
  // Sets `key` to 0 to drop it.
  void Edit1KeyPress(wchar_t& key);

  TSpinEdit& SpinEdit(int number) const;
  TComboBox& DeviceList() { return ComboBox1; }

 private:
  static LRESULT CALLBACK AddressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR self);
  void LaidOut() override { ComboBox1.FitList(); }

  // telvaro::ISettingsFields
  void ClearComboBox1() override;
  void AddComboBox1Item(const std::string& name) override;
  void SetEdit1Text(const std::string& text) override;
  void SetSpinEditValue(int number, int value) override;
  void SetComboBox1Index(int index) override;
  std::string Edit1Text() const override;
  int SpinEditValue(int number) const override;
  int ComboBox1Index() const override;

  HWND Edit1;                            // IPAddress
  std::unique_ptr<TSpinEdit> SpinEdit1;  // PortNo
  std::unique_ptr<TSpinEdit> SpinEdit2;  // Interval
  std::unique_ptr<TSpinEdit> SpinEdit3;  // TimeOut
  TComboBox ComboBox1;                   // DeviceName
  std::unique_ptr<TSpinEdit> SpinEdit4;  // DeviceStart
  std::unique_ptr<TSpinEdit> SpinEdit5;  // DeviceNum
  TButton Button1;                       // OK
  TButton Button2;                       // キャンセル
  std::optional<telvaro::TMonitorSettings> chosen_;
};
