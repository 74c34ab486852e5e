#include "win32/TModalForm.h"

#include "win32/TApplication.h"

TModalForm::TModalForm(TApplication& application, const telvaro::FormDesign& design, HWND owner)
    : TForm(application, design, owner), owner_(owner) {}

void TModalForm::ShowModal() {
  if (!shown_) {
    shown_ = true;
    Centre();
  }
  showing_ = true;
  if (owner_ != nullptr) ::EnableWindow(owner_, FALSE);
  ::ShowWindow(Handle(), SW_SHOW);
  ::SetActiveWindow(Handle());
  while (showing_ && Application().ProcessMessage()) {
  }
  showing_ = false;
  // The owner first, so that the activation goes back to it and not to another program.
  if (owner_ != nullptr) ::EnableWindow(owner_, TRUE);
  ::ShowWindow(Handle(), SW_HIDE);
  if (owner_ != nullptr) ::SetActiveWindow(owner_);
}

void TModalForm::Close() {
  if (!showing_) return;
  SetFocusOnActivation(FocusedControl());
  showing_ = false;
}

void TModalForm::Centre() {
  // The whole window is centred on the work area of the owner's monitor, frame included.
  HMONITOR monitor =
      ::MonitorFromWindow(owner_ != nullptr ? owner_ : Handle(), MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ::GetMonitorInfoW(monitor, &info);
  RECT window{};
  ::GetWindowRect(Handle(), &window);
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  const RECT& work = info.rcWork;
  ::SetWindowPos(Handle(), nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
