#pragma once

// What every top-level window of ours shares: the keyboard rules, applied before a key is
// dispatched, so that they hold whichever control has the focus (Tab and Shift+Tab walk the
// tab stops and select an edit's text; Enter presses a button only while it has the focus;
// Escape presses nothing and only closes a dropped-down list), the control that had the
// focus taking it again when the window is activated, the colours of labels and read-only
// fields, and a new DPI.

#include "win32/Windows.h"

class TopWindow {
 public:
  virtual ~TopWindow() = default;
  TopWindow(const TopWindow&) = delete;
  TopWindow& operator=(const TopWindow&) = delete;

  HWND Handle() const { return window_; }
  // The window of ours whose top-level window holds `window`, if it is one.
  static TopWindow* Holding(HWND window);
  // The keyboard rules, before the message is dispatched; true when it is used up.
  bool PreTranslate(const MSG& message);

 protected:
  TopWindow() = default;
  // Makes the window, of the class `className` with the program's icon on the button face.
  void Create(const wchar_t* className, DWORD style, HWND owner);
  // Messages of the window; the default keeps the focus, the colours and the DPI.
  virtual LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam);
  // A key that the window gives a meaning of its own (the main window's Ctrl+D).
  virtual bool Shortcut(const MSG& /*message*/) { return false; }
  // The window is to lay itself out at this DPI; it is then moved (and, when the user may
  // size it, sized) where the system suggests.
  virtual void DpiChanged(UINT /*dpi*/) {}
  // The colour of a label's or read-only field's text.
  virtual COLORREF TextColour(HWND control) const;
  // Where the focus goes when the window is activated next.
  void SetFocusOnActivation(HWND control) { lastFocus_ = control; }
  // The control of this window that has the focus (a combo box for the edit inside it).
  HWND FocusedControl() const;

  HWND window_ = nullptr;

 private:
  void MoveFocus(bool backwards);
  LRESULT ControlColour(HDC dc, HWND control) const;

  HWND lastFocus_ = nullptr;
};
