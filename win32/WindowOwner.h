#pragma once

// The object behind a window of a class of our own: handed to CreateWindowExW as its
// creation parameter, kept in the window's user data from WM_NCCREATE to WM_NCDESTROY.

#include "win32/Windows.h"

namespace win32 {

// The owner of `window` for this message, or null before WM_NCCREATE and from
// WM_NCDESTROY on, when the window procedure is to pass the message on as it is.
template <class Owner>
Owner* OwnerOf(HWND window, UINT message, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* owner = static_cast<Owner*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
  }
  auto* owner = reinterpret_cast<Owner*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return nullptr;
  }
  return owner;
}

}  // namespace win32
