#include "win32/TopWindow.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "win32/Window.h"
#include "win32/WindowOwner.h"

namespace {

// The classes of our top-level windows.
std::vector<ATOM>& Classes() {
  static std::vector<ATOM> classes;
  return classes;
}

bool OfClass(HWND window, const wchar_t* name) {
  wchar_t found[32] = {};
  return ::GetClassNameW(window, found, 32) > 0 && ::lstrcmpiW(found, name) == 0;
}

bool IsPushButton(HWND window) {
  if (!OfClass(window, WC_BUTTONW)) return false;
  const LONG_PTR type = ::GetWindowLongPtrW(window, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// A combo box whose list is dropped down.
bool ListDropped(HWND control) {
  return control != nullptr && OfClass(control, WC_COMBOBOXW) &&
         ::SendMessageW(control, CB_GETDROPPEDSTATE, 0, 0) != FALSE;
}

bool Down(int key) {
  return (::GetKeyState(key) & 0x8000) != 0;
}

}  // namespace

void TopWindow::Create(const wchar_t* className, DWORD style, HWND owner) {
  const ATOM atom = win32::RegisterWindowClass(
      className, win32::WindowProcOf<TopWindow, &TopWindow::window_, &TopWindow::Message>,
      win32::MainIcon(), reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  std::vector<ATOM>& classes = Classes();
  if (std::find(classes.begin(), classes.end(), atom) == classes.end()) classes.push_back(atom);
  // The creation parameter is this base, which the window procedure takes it for.
  ::CreateWindowExW(0, className, L"", style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT, owner, nullptr, ::GetModuleHandleW(nullptr),
                    static_cast<TopWindow*>(this));
  if (window_ == nullptr) {
    throw std::runtime_error("cannot make a window: error " + std::to_string(::GetLastError()));
  }
}

TopWindow* TopWindow::Holding(HWND window) {
  if (window == nullptr) return nullptr;
  HWND root = ::GetAncestor(window, GA_ROOT);
  if (root == nullptr) return nullptr;
  const auto atom = static_cast<ATOM>(::GetClassLongPtrW(root, GCW_ATOM));
  const std::vector<ATOM>& classes = Classes();
  if (std::find(classes.begin(), classes.end(), atom) == classes.end()) return nullptr;
  return reinterpret_cast<TopWindow*>(::GetWindowLongPtrW(root, GWLP_USERDATA));
}

HWND TopWindow::FocusedControl() const {
  HWND focus = ::GetFocus();
  while (focus != nullptr && ::GetParent(focus) != window_) focus = ::GetParent(focus);
  return focus;
}

bool TopWindow::PreTranslate(const MSG& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
  if (Shortcut(message)) return true;
  if (message.message != WM_KEYDOWN) return false;
  switch (message.wParam) {
    case VK_TAB:
      if (Down(VK_CONTROL) || Down(VK_MENU)) return false;
      MoveFocus(Down(VK_SHIFT));
      return true;
    case VK_ESCAPE:
      // No window has a cancel button; a dropped-down list takes Escape to close itself.
      return !ListDropped(FocusedControl());
    case VK_RETURN: {
      // No window has a default button: Enter presses the focused button, and only that.
      HWND focus = ::GetFocus();
      if (focus == nullptr || !IsPushButton(focus)) return false;
      if (::IsWindowEnabled(focus)) {
        ::SendMessageW(window_, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(focus), BN_CLICKED),
                       reinterpret_cast<LPARAM>(focus));
      }
      return true;
    }
    default:
      return false;
  }
}

void TopWindow::MoveFocus(bool backwards) {
  HWND next = ::GetNextDlgTabItem(window_, FocusedControl(), backwards ? TRUE : FALSE);
  if (next == nullptr) return;
  ::SetFocus(next);
  // A field entered by Tab has its whole text selected, to be typed over.
  if ((::SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0) {
    ::SendMessageW(next, EM_SETSEL, 0, -1);
  }
}

COLORREF TopWindow::TextColour(HWND control) const {
  return ::GetSysColor(::IsWindowEnabled(control) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
}

LRESULT TopWindow::ControlColour(HDC dc, HWND control) const {
  // A read-only field with a border keeps an edit's window colour; one without is text on
  // the window's face, as a label is.
  const bool field = OfClass(control, WC_EDITW) &&
                     (::GetWindowLongPtrW(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0;
  const int colour = field ? COLOR_WINDOW : COLOR_BTNFACE;
  ::SetTextColor(dc, TextColour(control));
  ::SetBkColor(dc, ::GetSysColor(colour));
  return reinterpret_cast<LRESULT>(::GetSysColorBrush(colour));
}

LRESULT TopWindow::Message(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CTLCOLORSTATIC:
      return ControlColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        if (HWND focus = FocusedControl()) lastFocus_ = focus;
      } else {
        const bool usable = lastFocus_ != nullptr && ::IsChild(window_, lastFocus_) &&
                            (::GetWindowLongPtrW(lastFocus_, GWL_STYLE) & WS_VISIBLE) != 0 &&
                            ::IsWindowEnabled(lastFocus_);
        HWND focus = usable ? lastFocus_ : ::GetNextDlgTabItem(window_, nullptr, FALSE);
        if (focus != nullptr) ::SetFocus(focus);
      }
      return 0;
    case WM_DPICHANGED: {
      const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
      DpiChanged(LOWORD(wParam));
      const bool sizable = (::GetWindowLongPtrW(window_, GWL_STYLE) & WS_THICKFRAME) != 0;
      ::SetWindowPos(window_, nullptr, suggested.left, suggested.top,
                     suggested.right - suggested.left, suggested.bottom - suggested.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | (sizable ? 0 : SWP_NOSIZE));
      return 0;
    }
    default:
      return ::DefWindowProcW(window_, message, wParam, lParam);
  }
}
