#pragma once

// A push button of a form: its click comes from the mouse, from Space while it has the
// focus, and from Enter while it has the focus (the form's rule).

#include <functional>

#include "win32/TForm.h"

class TButton {
 public:
  TButton(TForm& form, HWND window);

  HWND Handle() const { return window_; }
  void SetEnabled(bool enabled) { ::EnableWindow(window_, enabled ? TRUE : FALSE); }
  bool Enabled() const { return ::IsWindowEnabled(window_) != FALSE; }

  std::function<void()> OnClick;

 private:
  HWND window_;
};
