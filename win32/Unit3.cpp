#include "win32/Unit3.h"

#include <shellapi.h>

#include "core/Win32Text.h"
#include "runtime/Texts.h"
#include "win32/LateBound.h"

namespace {

constexpr UINT_PTR kAddressSubclass = 1;

}  // namespace

void ShellOpen(HWND owner, const std::wstring& address) {
  using Execute = HINSTANCE WINAPI(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
  static Execute* const execute = win32::LateBound<Execute>(L"shell32.dll", "ShellExecuteW");
  if (execute != nullptr) execute(owner, L"open", address.c_str(), L"", L"", SW_SHOW);
}

TForm3::TForm3(TApplication& application, HWND owner)
    : TModalForm(application, telvaro::Form3Design(), owner),
      Label2(Control("Label2")),
      Label3(Control("Label3")),
      Button1(*this, Control("Button1")),
      opener_(ShellOpen) {
  // The address tells of its clicks and shows the hand pointer.
  ::SetWindowLongPtrW(Label3, GWL_STYLE, ::GetWindowLongPtrW(Label3, GWL_STYLE) | SS_NOTIFY);
  ::SetWindowSubclass(Label3, AddressProc, kAddressSubclass, reinterpret_cast<DWORD_PTR>(this));
  OnCommand(Label3, [this](WORD code) {
    if (code == STN_CLICKED) Label3Click();
  });
  Button1.OnClick = [this] { Button1Click(); };
}

void TForm3::SetVersionText(const std::string& text) {
  SetLabelText(Label2, text);
}

void TForm3::Button1Click() {
  Close();
}

void TForm3::Label3Click() {
  if (opener_) opener_(Handle(), telvaro::Wide(telvaro::Text(telvaro::TextId::kMakerAddress)));
}

LRESULT CALLBACK TForm3::AddressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR /*id*/, DWORD_PTR /*self*/) {
  if (message == WM_SETCURSOR) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    return TRUE;
  }
  if (message == WM_NCDESTROY) ::RemoveWindowSubclass(window, AddressProc, kAddressSubclass);
  return ::DefSubclassProc(window, message, wParam, lParam);
}
