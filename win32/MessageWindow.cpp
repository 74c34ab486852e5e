#include "win32/MessageWindow.h"

#include <stdexcept>

#include "win32/Window.h"

namespace {

constexpr wchar_t kClassName[] = L"TelvaroMessages";

}  // namespace

MessageWindow::MessageWindow() {
  win32::RegisterWindowClass(kClassName, WindowProc);
  window_ = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              ::GetModuleHandleW(nullptr), nullptr);
  if (window_ == nullptr) throw std::runtime_error("cannot make a message window");
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MessageWindow::~MessageWindow() {
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  ::DestroyWindow(window_);
}

LRESULT CALLBACK MessageWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  auto* self = reinterpret_cast<MessageWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && self->OnMessage && message >= WM_USER) {
    self->OnMessage(message, wParam, lParam);
    return 0;
  }
  if (self != nullptr && self->OnMessage && message == WM_TIMER) {
    self->OnMessage(message, wParam, lParam);
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}
