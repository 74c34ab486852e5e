#include "win32/Unit2.h"

#include <utility>

#include "core/Win32Text.h"
#include "win32/Window.h"

namespace {

constexpr UINT_PTR kAddressSubclass = 1;

std::unique_ptr<TSpinEdit> MakeSpinEdit(const TForm& form, const char* name) {
  const telvaro::ControlDesign& design = form.Design().Control(name);
  auto spin =
      std::make_unique<TSpinEdit>(form.Control(name), telvaro::SpinField(design.min, design.max));
  spin->SetValue(design.value);
  return spin;
}

}  // namespace

TForm2::TForm2(TApplication& application, HWND owner)
    : TModalForm(application, telvaro::Form2Design(), owner),
      Edit1(Control("Edit1")),
      SpinEdit1(MakeSpinEdit(*this, "SpinEdit1")),
      SpinEdit2(MakeSpinEdit(*this, "SpinEdit2")),
      SpinEdit3(MakeSpinEdit(*this, "SpinEdit3")),
      ComboBox1(Control("ComboBox1")),
      SpinEdit4(MakeSpinEdit(*this, "SpinEdit4")),
      SpinEdit5(MakeSpinEdit(*this, "SpinEdit5")),
      Button1(*this, Control("Button1")),
      Button2(*this, Control("Button2")) {
  ::SetWindowSubclass(Edit1, AddressProc, kAddressSubclass, reinterpret_cast<DWORD_PTR>(this));
  Button1.OnClick = [this] { Button1Click(); };
  Button2.OnClick = [this] { Button2Click(); };
}

std::optional<telvaro::TMonitorSettings> TForm2::Open(const telvaro::TMonitorSettings& settings) {
  telvaro::FillSettingsFields(*this, settings);
  chosen_.reset();
  ShowModal();
  return std::exchange(chosen_, std::nullopt);
}

void TForm2::Button1Click() {
  chosen_ = telvaro::ReadSettingsFields(*this);
  Close();
}

void TForm2::Button2Click() {
  Close();
}

void TForm2::Edit1KeyPress(wchar_t& key) {
  if (!telvaro::AddressFieldTakes(key)) key = 0;
}

TSpinEdit& TForm2::SpinEdit(int number) const {
  switch (number) {
    case 1:
      return *SpinEdit1;
    case 2:
      return *SpinEdit2;
    case 3:
      return *SpinEdit3;
    case 4:
      return *SpinEdit4;
    default:
      return *SpinEdit5;
  }
}

LRESULT CALLBACK TForm2::AddressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR /*id*/, DWORD_PTR data) {
  if (message == WM_CHAR) {
    wchar_t key = static_cast<wchar_t>(wParam);
    reinterpret_cast<TForm2*>(data)->Edit1KeyPress(key);
    if (key == 0) return 0;
    wParam = key;
  } else if (message == WM_NCDESTROY) {
    ::RemoveWindowSubclass(window, AddressProc, kAddressSubclass);
  }
  return ::DefSubclassProc(window, message, wParam, lParam);
}

void TForm2::ClearComboBox1() {
  ComboBox1.Clear();
}

void TForm2::AddComboBox1Item(const std::string& name) {
  ComboBox1.Add(name);
}

void TForm2::SetEdit1Text(const std::string& text) {
  ::SetWindowTextW(Edit1, telvaro::Wide(text).c_str());
}

void TForm2::SetSpinEditValue(int number, int value) {
  SpinEdit(number).SetValue(value);
}

void TForm2::SetComboBox1Index(int index) {
  ComboBox1.SetIndex(index);
}

std::string TForm2::Edit1Text() const {
  return win32::WindowText(Edit1);
}

int TForm2::SpinEditValue(int number) const {
  return SpinEdit(number).Value();
}

int TForm2::ComboBox1Index() const {
  return ComboBox1.Index();
}
