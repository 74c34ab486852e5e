#pragma once

// The version dialog: the program's icon, name and version, the notice line and the
// maker's web address, which a click opens in the browser.

#include <functional>
#include <string>

#include "win32/TButton.h"
#include "win32/TModalForm.h"

class TForm3 final : public TModalForm {
 public:
  // Opens an address for the dialog's window; the result is not examined.
  using AddressOpener = std::function<void(HWND owner, const std::wstring& address)>;

  TForm3(TApplication& application, HWND owner);

  void SetVersionText(const std::string& text);
  void SetAddressOpener(AddressOpener opener) { opener_ = std::move(opener); }

  void Button1Click();
  void Label3Click();

 private:
  static LRESULT CALLBACK AddressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR self);

  HWND Label2;      // the version text
  HWND Label3;      // the web address
  TButton Button1;  // OK
  AddressOpener opener_;
};

// The shell's "open" of an address, shown with SW_SHOW.
void ShellOpen(HWND owner, const std::wstring& address);
