#include "win32/TApplication.h"

#include "core/FileLayer.h"
#include "core/Win32Text.h"
#include "win32/TForm.h"

namespace {

constexpr wchar_t kClassName[] = L"TelvaroApplication";
constexpr UINT kRunPosted = WM_APP + 1;

void ShowStopBox(HWND owner, const std::wstring& title, const std::wstring& text) {
  ::MessageBoxW(owner, text.c_str(), title.c_str(), MB_ICONSTOP | MB_OK);
}

}  // namespace

TApplication::TApplication(HINSTANCE instance)
    : instance_(instance),
      errors_(telvaro::ErrorDisplay::TitleFor(telvaro::ExecutablePath()), *this) {
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance_;
  windowClass.lpszClassName = kClassName;
  ::RegisterClassExW(&windowClass);
  window_ = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_,
                              nullptr);
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TApplication::~TApplication() {
  ::DestroyWindow(window_);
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
  if (TForm* form = TForm::Holding(message.hwnd)) {
    if (form->PreTranslate(message)) return;
  }
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

void TApplication::Post(std::function<void()> task) {
  posted_.push_back(std::move(task));
  ::PostMessageW(window_, kRunPosted, 0, 0);
}

void TApplication::RunPosted() {
  if (posted_.empty()) return;
  std::function<void()> task = std::move(posted_.front());
  posted_.pop_front();
  task();
}

void TApplication::RunBox(const std::string& title, const std::string& text) {
  // Owned by the window in use, which it keeps disabled while open.
  HWND active = ::GetActiveWindow();
  ShowStopBox(active, telvaro::Wide(title), telvaro::Wide(text));
}

LRESULT CALLBACK TApplication::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunPosted) {
    auto* application = reinterpret_cast<TApplication*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (application != nullptr) application->RunPosted();
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}
