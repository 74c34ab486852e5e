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

// The window procedure of such a class: from the first message on, which comes before
// CreateWindowExW returns, the owner's `handle` is the window, and `handler` hears it all.
template <class Owner, HWND Owner::*handle, LRESULT (Owner::*handler)(UINT, WPARAM, LPARAM)>
LRESULT CALLBACK WindowProcOf(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Owner* owner = OwnerOf<Owner>(window, message, lParam);
  if (owner == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  owner->*handle = window;
  return (owner->*handler)(message, wParam, lParam);
}

}  // namespace win32
