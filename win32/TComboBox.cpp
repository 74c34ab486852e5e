#include "win32/TComboBox.h"

#include <algorithm>

#include "core/Win32Text.h"
#include "present/Forms.h"
#include "win32/Dpi.h"

TComboBox::TComboBox(HWND combo) : combo_(combo) {
  ::SendMessageW(combo_, CB_SETMINVISIBLE, telvaro::kDeviceListVisible, 0);
  FitList();
}

void TComboBox::Clear() {
  ::SendMessageW(combo_, CB_RESETCONTENT, 0, 0);
  ::SetWindowTextW(combo_, L"");
}

void TComboBox::Add(const std::string& item) {
  ::SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(telvaro::Wide(item).c_str()));
  FitList();
}

int TComboBox::Count() const {
  return static_cast<int>(::SendMessageW(combo_, CB_GETCOUNT, 0, 0));
}

void TComboBox::SetIndex(int index) {
  ::SendMessageW(combo_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int TComboBox::Index() const {
  const LRESULT index = ::SendMessageW(combo_, CB_GETCURSEL, 0, 0);
  return index == CB_ERR ? -1 : static_cast<int>(index);
}

void TComboBox::FitList() {
  const UINT dpi = win32::DpiOf(combo_);
  ::SendMessageW(combo_, CB_SETITEMHEIGHT, 0, win32::Scaled(telvaro::kDeviceListItemHeight, dpi));
  HDC dc = ::GetDC(combo_);
  const HGDIOBJ old =
      ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(combo_, WM_GETFONT, 0, 0)));
  int widest = 0;
  for (int i = 0; i < Count(); ++i) {
    const auto length = ::SendMessageW(combo_, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    std::wstring item(static_cast<std::size_t>(length) + 1, L'\0');
    ::SendMessageW(combo_, CB_GETLBTEXT, static_cast<WPARAM>(i),
                   reinterpret_cast<LPARAM>(item.data()));
    item.resize(static_cast<std::size_t>(length));
    SIZE size{};
    ::GetTextExtentPoint32W(dc, item.c_str(), static_cast<int>(item.size()), &size);
    widest = std::max(widest, static_cast<int>(size.cx));
  }
  ::SelectObject(dc, old);
  ::ReleaseDC(combo_, dc);
  // The text's margins on both sides, the list's border and its scroll bar.
  const int margins = 2 * (win32::Scaled(3, dpi) + win32::SystemMetric(SM_CXEDGE, dpi));
  const int needed = widest + margins + win32::SystemMetric(SM_CXVSCROLL, dpi);
  RECT field{};
  ::GetWindowRect(combo_, &field);
  // Never narrower than the field itself.
  ::SendMessageW(combo_, CB_SETDROPPEDWIDTH,
                 static_cast<WPARAM>(std::max<int>(needed, field.right - field.left)), 0);
}
