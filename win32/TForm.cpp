#include "win32/TForm.h"

#include <algorithm>
#include <stdexcept>

#include "core/Win32Text.h"
#include "present/Icon.h"
#include "win32/Dpi.h"
#include "win32/TApplication.h"
#include "win32/Window.h"

namespace {

using telvaro::ControlDesign;
using telvaro::ControlKind;

constexpr wchar_t kClassName[] = L"TelvaroForm";
constexpr int kFirstId = 100;

}  // namespace

TForm::TForm(TApplication& application, const telvaro::FormDesign& design, HWND owner)
    : application_(application), design_(design) {
  Create(kClassName, kFormStyle, owner);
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
  return win32::WindowText(window_);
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
    const SIZE text = win32::TextExtent(placed.window, font_, win32::WideWindowText(placed.window));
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

void TForm::OnCommand(HWND control, std::function<void(WORD code)> handler) {
  commands_[control] = std::move(handler);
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

LRESULT TForm::Message(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const auto found = commands_.find(reinterpret_cast<HWND>(lParam));
      if (found != commands_.end()) found->second(HIWORD(wParam));
      return 0;
    }
    case WM_DRAWITEM:
      DrawImage(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_CLOSE:
      Closing();
      return 0;
    default:
      return TopWindow::Message(message, wParam, lParam);
  }
}

void TForm::DpiChanged(UINT dpi) {
  LayOut(dpi);
  LaidOut();
}
