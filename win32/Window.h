#pragma once

// What every window of ours does the same way: its class, registered once, the program's
// icon, and a window's text and a text's size.

#include <string>

#include "win32/Windows.h"

namespace win32 {

// The executable's main icon among its resources (Telvaro.rc).
inline constexpr int kMainIconId = 1;
// That icon; null in a program that has none (the tests).
HICON MainIcon();

// Registers the window class `name` of the executable with the arrow cursor, once: later
// calls find it registered and leave it. Its atom.
ATOM RegisterWindowClass(const wchar_t* name, WNDPROC proc, HICON icon = nullptr,
                         HBRUSH background = nullptr);

std::wstring WideWindowText(HWND window);
// In UTF-8.
std::string WindowText(HWND window);
// The size of one line of `text` in `font`, as `window` draws it.
SIZE TextExtent(HWND window, HFONT font, const std::wstring& text);

}  // namespace win32
