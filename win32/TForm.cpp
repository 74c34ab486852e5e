#include "win32/TForm.h"

#include <algorithm>
#include <stdexcept>

#include "core/Win32Text.h"
#include "present/Icon.h"
#include "win32/Dpi.h"
#include "win32/TApplication.h"
#include "win32/WindowOwner.h"

namespace {

using telvaro::ControlDesign;
using telvaro::ControlKind;

constexpr wchar_t kClassName[] = L"TelvaroForm";
constexpr int kFirstId = 100;
// The icon of the forms' title bars and the taskbar, from the executable's resources.
constexpr int kMainIcon = 1;

// Registered with the first form.
ATOM formClass = 0;

void RegisterFormClass(HINSTANCE instance, WNDPROC proc) {
  if (formClass != 0) return;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = proc;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(kMainIcon));
  windowClass.lpszClassName = kClassName;
  formClass = ::RegisterClassExW(&windowClass);
}

bool IsPushButton(HWND window) {
  wchar_t name[16] = {};
  ::GetClassNameW(window, name, 16);
  if (::lstrcmpiW(name, WC_BUTTONW) != 0) return false;
  const LONG_PTR type = ::GetWindowLongPtrW(window, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// A combo box whose list is dropped down.
bool ListDropped(HWND control) {
  wchar_t name[16] = {};
  if (control == nullptr || ::GetClassNameW(control, name, 16) == 0) return false;
  return ::lstrcmpiW(name, WC_COMBOBOXW) == 0 &&
         ::SendMessageW(control, CB_GETDROPPEDSTATE, 0, 0) != FALSE;
}

SIZE TextExtent(HWND window, HFONT font, const std::wstring& text) {
  SIZE size{};
  HDC dc = ::GetDC(window);
  const HGDIOBJ old = ::SelectObject(dc, font);
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(window, dc);
  return size;
}

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace

TForm::TForm(TApplication& application, const telvaro::FormDesign& design, HWND owner)
    : application_(application), design_(design) {
  RegisterFormClass(application_.Instance(),
                    win32::WindowProcOf<TForm, &TForm::window_, &TForm::Message>);
  window_ =
      ::CreateWindowExW(0, kClassName, L"", kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, owner, nullptr, application_.Instance(), this);
  if (window_ == nullptr) {
    throw std::runtime_error("cannot make a window: error " + std::to_string(::GetLastError()));
  }
  SetCaption(telvaro::DesignedText(design_.caption));
  dpi_ = win32::DpiOf(window_);
  font_ = win32::MakeFormFont(dpi_);
  // Made in tab order: Tab follows the order in which the controls were made.
  std::vector<const ControlDesign*> order = design_.TabOrder();
  for (const ControlDesign& control : design_.controls) {
    if (!control.tabOrder) order.push_back(&control);
  }
  for (const ControlDesign* control : order) {
    const int id = kFirstId + static_cast<int>(control - design_.controls.data());
    controls_.push_back({control, Make(*control, id)});
  }
  LayOut(dpi_);
}

TForm::~TForm() {
  ::DestroyWindow(window_);
  ::DeleteObject(font_);
}

HWND TForm::Make(const ControlDesign& control, int id) {
  DWORD style = WS_CHILD | (control.visible ? WS_VISIBLE : 0) | (control.tabOrder ? WS_TABSTOP : 0);
  DWORD exStyle = 0;
  const wchar_t* windowClass = WC_STATICW;
  switch (control.kind) {
    case ControlKind::kLabel:
      style |= SS_LEFT | SS_NOPREFIX;
      break;
    case ControlKind::kImage:
      style |= SS_OWNERDRAW;
      break;
    case ControlKind::kEdit:
    case ControlKind::kSpinEdit:
      windowClass = WC_EDITW;
      style |= ES_AUTOHSCROLL | (control.readOnly ? ES_READONLY : 0);
      exStyle |= WS_EX_CLIENTEDGE;
      break;
    case ControlKind::kComboBox:
      windowClass = WC_COMBOBOXW;
      style |= CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL;
      break;
    case ControlKind::kButton:
      windowClass = WC_BUTTONW;
      style |= BS_PUSHBUTTON;
      break;
  }
  const std::wstring text =
      control.text ? telvaro::Wide(telvaro::DesignedText(*control.text)) : std::wstring();
  HWND made = ::CreateWindowExW(exStyle, windowClass, text.c_str(), style, 0, 0, 0, 0, window_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                application_.Instance(), nullptr);
  if (made == nullptr) throw std::runtime_error("cannot make " + std::string(control.name));
  return made;
}

HWND TForm::Control(std::string_view name) const {
  for (const Placed& placed : controls_) {
    if (placed.design->name == name) return placed.window;
  }
  throw std::out_of_range("no control " + std::string(name));
}

void TForm::SetCaption(const std::string& text) {
  ::SetWindowTextW(window_, telvaro::Wide(text).c_str());
}

std::string TForm::Caption() const {
  return telvaro::Utf8(WindowText(window_));
}

void TForm::SetLabelText(HWND label, const std::string& text) {
  ::SetWindowTextW(label, telvaro::Wide(text).c_str());
  for (const Placed& placed : controls_) {
    if (placed.window != label) continue;
    const RECT place = PlaceOf(placed);
    ::SetWindowPos(label, nullptr, place.left, place.top, place.right - place.left,
                   place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

RECT TForm::PlaceOf(const Placed& placed) const {
  RECT place = win32::Scaled(placed.design->rect, dpi_);
  if (placed.design->kind == ControlKind::kLabel) {
    const SIZE text = TextExtent(placed.window, font_, WindowText(placed.window));
    const telvaro::DesignRect grown = telvaro::LabelRect(
        {place.left, place.top, place.right - place.left, place.bottom - place.top}, text.cx,
        text.cy);
    place.right = place.left + grown.width;
    place.bottom = place.top + grown.height;
  } else if (placed.design->kind == ControlKind::kComboBox) {
    // A combo box's window reaches down over its list; the field keeps the font's height.
    place.bottom +=
        win32::Scaled(telvaro::kDeviceListVisible * telvaro::kDeviceListItemHeight + 4, dpi_);
  }
  return place;
}

void TForm::LayOut(UINT dpi) {
  dpi_ = dpi;
  HFONT old = font_;
  font_ = win32::MakeFormFont(dpi_);
  const SIZE outer = win32::WindowSizeFor(
      {win32::Scaled(design_.clientWidth, dpi_), win32::Scaled(design_.clientHeight, dpi_)},
      kFormStyle, 0, dpi_);
  ::SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (const Placed& placed : controls_) {
    ::SendMessageW(placed.window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    const RECT place = PlaceOf(placed);
    ::SetWindowPos(placed.window, nullptr, place.left, place.top, place.right - place.left,
                   place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::InvalidateRect(window_, nullptr, TRUE);
  if (old != nullptr) ::DeleteObject(old);
}

void TForm::Relayout() {
  LayOut(dpi_);
  LaidOut();
}

void TForm::OnCommand(HWND control, std::function<void(WORD code)> handler) {
  commands_[control] = std::move(handler);
}

HWND TForm::FocusedControl() const {
  HWND focus = ::GetFocus();
  // The edit inside a combo box stands for the combo box.
  while (focus != nullptr && ::GetParent(focus) != window_) focus = ::GetParent(focus);
  return focus;
}

TForm* TForm::Holding(HWND window) {
  if (window == nullptr) return nullptr;
  HWND root = ::GetAncestor(window, GA_ROOT);
  if (root == nullptr || formClass == 0 || ::GetClassLongPtrW(root, GCW_ATOM) != formClass) {
    return nullptr;
  }
  return reinterpret_cast<TForm*>(::GetWindowLongPtrW(root, GWLP_USERDATA));
}

bool TForm::PreTranslate(const MSG& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
  if (Shortcut(message)) return true;
  if (message.message != WM_KEYDOWN) return false;
  const bool control = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
  const bool alt = (::GetKeyState(VK_MENU) & 0x8000) != 0;
  switch (message.wParam) {
    case VK_TAB:
      if (control || alt) return false;
      MoveFocus((::GetKeyState(VK_SHIFT) & 0x8000) != 0);
      return true;
    case VK_ESCAPE: {
      // No form has a cancel button; a dropped-down list takes Escape to close itself.
      return !ListDropped(FocusedControl());
    }
    case VK_RETURN: {
      // No form has a default button: Enter presses the focused button, and only that.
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

void TForm::MoveFocus(bool backwards) {
  HWND from = FocusedControl();
  HWND next = ::GetNextDlgTabItem(window_, from, backwards ? TRUE : FALSE);
  if (next == nullptr) return;
  ::SetFocus(next);
  // A field entered by Tab has its text selected, as the original edits do.
  if ((::SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0) {
    ::SendMessageW(next, EM_SETSEL, 0, -1);
  }
}

void TForm::DrawImage(const DRAWITEMSTRUCT& item) const {
  const RECT& area = item.rcItem;
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  ::FillRect(item.hDC, &area, ::GetSysColorBrush(COLOR_BTNFACE));
  const auto& palette = telvaro::IconPalette();
  // Each picture pixel as a block, so that the 16-colour picture stays crisp when scaled.
  for (int y = 0; y < telvaro::kIconSize; ++y) {
    for (int x = 0; x < telvaro::kIconSize; ++x) {
      const std::optional<int> index = telvaro::IconPixel(x, y);
      if (!index) continue;
      const telvaro::IconColour& colour = palette[static_cast<std::size_t>(*index)];
      const RECT cell{area.left + ::MulDiv(x, width, telvaro::kIconSize),
                      area.top + ::MulDiv(y, height, telvaro::kIconSize),
                      area.left + ::MulDiv(x + 1, width, telvaro::kIconSize),
                      area.top + ::MulDiv(y + 1, height, telvaro::kIconSize)};
      ::SetBkColor(item.hDC, RGB(colour.red, colour.green, colour.blue));
      ::ExtTextOutW(item.hDC, 0, 0, ETO_OPAQUE, &cell, nullptr, 0, nullptr);
    }
  }
}

LRESULT TForm::ControlColour(HDC dc, HWND control) {
  // A read-only edit keeps the window colour of an edit, as the original's did.
  wchar_t name[16] = {};
  ::GetClassNameW(control, name, 16);
  const bool edit = ::lstrcmpiW(name, WC_EDITW) == 0;
  const int colour = edit ? COLOR_WINDOW : COLOR_BTNFACE;
  ::SetTextColor(dc, ::GetSysColor(::IsWindowEnabled(control) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  ::SetBkColor(dc, ::GetSysColor(colour));
  return reinterpret_cast<LRESULT>(::GetSysColorBrush(colour));
}

LRESULT TForm::Message(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const auto found = commands_.find(reinterpret_cast<HWND>(lParam));
      if (found != commands_.end()) found->second(HIWORD(wParam));
      return 0;
    }
    case WM_CTLCOLORSTATIC:
      return ControlColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_DRAWITEM:
      DrawImage(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        if (HWND focus = FocusedControl()) lastFocus_ = focus;
      } else {
        HWND focus =
            lastFocus_ != nullptr ? lastFocus_ : ::GetNextDlgTabItem(window_, nullptr, FALSE);
        if (focus != nullptr) ::SetFocus(focus);
      }
      return 0;
    case WM_DPICHANGED: {
      const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
      ::SetWindowPos(window_, nullptr, suggested.left, suggested.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      LayOut(LOWORD(wParam));
      LaidOut();
      return 0;
    }
    case WM_CLOSE:
      Closing();
      return 0;
    default:
      return ::DefWindowProcW(window_, message, wParam, lParam);
  }
}
