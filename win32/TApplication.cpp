#include "win32/TApplication.h"

#include "core/FileLayer.h"
#include "core/Win32Text.h"
#include "win32/TopWindow.h"

namespace {

void ShowStopBox(HWND owner, const std::wstring& title, const std::wstring& text) {
  ::MessageBoxW(owner, text.c_str(), title.c_str(), MB_ICONSTOP | MB_OK);
}

}  // namespace

TApplication::TApplication(HINSTANCE instance)
    : instance_(instance),
      errors_(telvaro::ErrorDisplay::TitleFor(telvaro::ExecutablePath()), *this) {
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
}

int TApplication::Run() {
  while (ProcessMessage()) {
  }
  MSG quit{};
  ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  return static_cast<int>(quit.wParam);
}

bool TApplication::ProcessMessage() {
  MSG message{};
  const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
  if (got == 0 || got == -1) {
    ::PostQuitMessage(static_cast<int>(message.wParam));
    return false;
  }
  Dispatch(message);
  return true;
}

void TApplication::ProcessMessages() {
  MSG message{};
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    Dispatch(message);
  }
}

void TApplication::Dispatch(MSG& message) {
  if (TopWindow* window = TopWindow::Holding(message.hwnd)) {
    if (window->PreTranslate(message)) return;
  }
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

void TApplication::Post(std::function<void()> task) {
  posted_.Post(std::move(task));
}

void TApplication::RunBox(const std::string& title, const std::string& text) {
  // Owned by the window in use, which it keeps disabled while open.
  HWND active = ::GetActiveWindow();
  ShowStopBox(active, telvaro::Wide(title), telvaro::Wide(text));
}
