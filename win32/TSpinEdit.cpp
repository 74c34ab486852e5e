#include "win32/TSpinEdit.h"

#include "core/Win32Text.h"
#include "win32/Dpi.h"
#include "win32/Window.h"
#include "win32/WindowOwner.h"

namespace {

constexpr wchar_t kButtonsClass[] = L"TelvaroSpinButtons";
constexpr UINT_PTR kSubclass = 1;
constexpr UINT_PTR kRepeatTimer = 1;

// The user's decimal separator, which the field takes as typed.
char32_t DecimalSeparator() {
  wchar_t separator[8] = {};
  if (::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) <= 0) return U'.';
  return separator[0];
}

}  // namespace

TSpinEdit::TSpinEdit(HWND edit, telvaro::SpinField rules) : edit_(edit), rules_(rules) {
  win32::RegisterWindowClass(
      kButtonsClass,
      win32::WindowProcOf<TSpinEdit, &TSpinEdit::buttons_, &TSpinEdit::ButtonsMessage>);
  // The edit's class draws with its parent's clipping (CS_PARENTDC), over its children
  // whatever its own style: the buttons are drawn again after every painting of the edit.
  buttons_ = ::CreateWindowExW(0, kButtonsClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, edit_,
                               nullptr, ::GetModuleHandleW(nullptr), this);
  ::SetWindowSubclass(edit_, EditProc, kSubclass, reinterpret_cast<DWORD_PTR>(this));
  PlaceButtons();
}

TSpinEdit::~TSpinEdit() {
  if (::IsWindow(edit_)) ::RemoveWindowSubclass(edit_, EditProc, kSubclass);
  if (::IsWindow(buttons_)) ::DestroyWindow(buttons_);
}

int TSpinEdit::Value() const {
  return rules_.ValueOf(Text());
}

void TSpinEdit::SetValue(int value) {
  SetText(rules_.TextOf(value));
}

std::string TSpinEdit::Text() const {
  return win32::WindowText(edit_);
}

void TSpinEdit::SetText(const std::string& text) {
  ::SetWindowTextW(edit_, telvaro::Wide(text).c_str());
}

void TSpinEdit::Step(int delta) {
  SetText(rules_.Stepped(Text(), delta));
}

bool TSpinEdit::Typed(wchar_t typed) {
  if (telvaro::SpinField::Takes(typed, DecimalSeparator())) return true;
  if (OnBeep) OnBeep();
  return false;
}

void TSpinEdit::Leaving(HWND gaining) {
  // The focus stays in the form when the window gaining it shares the field's top window.
  const bool withinForm =
      gaining != nullptr && ::GetAncestor(gaining, GA_ROOT) == ::GetAncestor(edit_, GA_ROOT);
  const telvaro::FocusMove move =
      withinForm ? telvaro::FocusMove::kWithinForm : telvaro::FocusMove::kOutOfWindow;
  if (const std::optional<std::string> text = rules_.TextOnLeaving(Text(), move)) SetText(*text);
}

void TSpinEdit::PlaceButtons() {
  RECT client{};
  ::GetClientRect(edit_, &client);
  const int width = win32::Scaled(telvaro::kSpinButtonWidth, win32::DpiOf(edit_));
  ::SetWindowPos(buttons_, nullptr, client.right - width, 0, width, client.bottom,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  // The text stops short of the buttons.
  ::SendMessageW(edit_, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, width));
}

int TSpinEdit::HalfAt(int y) const {
  RECT client{};
  ::GetClientRect(buttons_, &client);
  return y < client.bottom / 2 ? 1 : -1;
}

void TSpinEdit::Press(int delta) {
  // A press on a button puts the focus in its field, which then steps.
  if (::GetFocus() != edit_) ::SetFocus(edit_);
  held_ = delta;
  over_ = true;
  repeating_ = false;
  ::SetCapture(buttons_);
  Step(delta);
  ::SetTimer(buttons_, kRepeatTimer, static_cast<UINT>(telvaro::kSpinRepeatDelay.count()), nullptr);
  ::InvalidateRect(buttons_, nullptr, FALSE);
}

void TSpinEdit::Release() {
  if (held_ == 0) return;
  held_ = 0;
  ::KillTimer(buttons_, kRepeatTimer);
  if (::GetCapture() == buttons_) ::ReleaseCapture();
  ::InvalidateRect(buttons_, nullptr, FALSE);
}

void TSpinEdit::Paint() {
  PAINTSTRUCT paint{};
  HDC dc = ::BeginPaint(buttons_, &paint);
  RECT client{};
  ::GetClientRect(buttons_, &client);
  const int middle = client.bottom / 2;
  RECT up{0, 0, client.right, middle};
  RECT down{0, middle, client.right, client.bottom};
  const UINT upPushed = held_ > 0 && over_ ? DFCS_PUSHED : 0;
  const UINT downPushed = held_ < 0 && over_ ? DFCS_PUSHED : 0;
  ::DrawFrameControl(dc, &up, DFC_SCROLL, DFCS_SCROLLUP | upPushed);
  ::DrawFrameControl(dc, &down, DFC_SCROLL, DFCS_SCROLLDOWN | downPushed);
  ::EndPaint(buttons_, &paint);
}

LRESULT TSpinEdit::ButtonsMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_LBUTTONDOWN:
      Press(HalfAt(GET_Y_LPARAM(lParam)));
      return 0;
    case WM_MOUSEMOVE:
      if (held_ != 0) {
        RECT client{};
        ::GetClientRect(buttons_, &client);
        const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const bool over = ::PtInRect(&client, at) && HalfAt(at.y) == held_;
        if (over != over_) {
          over_ = over;
          ::InvalidateRect(buttons_, nullptr, FALSE);
        }
      }
      return 0;
    case WM_TIMER:
      if (wParam == kRepeatTimer && held_ != 0) {
        if (!repeating_) {
          repeating_ = true;
          ::SetTimer(buttons_, kRepeatTimer,
                     static_cast<UINT>(telvaro::kSpinRepeatInterval.count()), nullptr);
        }
        // Held, but moved off its button: the repeat waits for the pointer to come back.
        if (over_) Step(held_);
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
    case WM_CANCELMODE:
      Release();
      return 0;
    default:
      return ::DefWindowProcW(buttons_, message, wParam, lParam);
  }
}

LRESULT CALLBACK TSpinEdit::EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR /*id*/, DWORD_PTR data) {
  auto* self = reinterpret_cast<TSpinEdit*>(data);
  switch (message) {
    case WM_CHAR:
      if (!self->Typed(static_cast<wchar_t>(wParam))) return 0;
      break;
    case WM_KEYDOWN:
      if (wParam == VK_UP || wParam == VK_DOWN) {
        self->Step(wParam == VK_UP ? 1 : -1);
        return 0;
      }
      break;
    case WM_KILLFOCUS:
      self->Leaving(reinterpret_cast<HWND>(wParam));
      break;
    case WM_PAINT: {
      const LRESULT result = ::DefSubclassProc(window, message, wParam, lParam);
      ::RedrawWindow(self->buttons_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      return result;
    }
    case WM_SIZE:
    case WM_SETFONT: {
      const LRESULT result = ::DefSubclassProc(window, message, wParam, lParam);
      self->PlaceButtons();
      return result;
    }
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(window, EditProc, kSubclass);
      break;
    default:
      break;
  }
  return ::DefSubclassProc(window, message, wParam, lParam);
}
