#pragma once

// The spin edit: an edit with up and down buttons inside its right edge, on the shared
// spin field rules. A press steps at once, a held button again after 400 ms and then every
// 100 ms; the Up and Down keys step; typed keys are filtered with a beep; leaving the
// field puts an out-of-range value back into the range.

#include <functional>
#include <string>

#include "present/SpinField.h"
#include "win32/Windows.h"

class TSpinEdit {
 public:
  // Takes over `edit`, a child of a form, and puts the buttons into it.
  TSpinEdit(HWND edit, telvaro::SpinField rules);
  ~TSpinEdit();
  TSpinEdit(const TSpinEdit&) = delete;
  TSpinEdit& operator=(const TSpinEdit&) = delete;

  HWND Edit() const { return edit_; }
  HWND Buttons() const { return buttons_; }

  // What the text reads as.
  int Value() const;
  // Clamped, shown in decimal.
  void SetValue(int value);
  std::string Text() const;
  void SetText(const std::string& text);
  void Step(int delta);

  std::function<void()> OnBeep = [] { ::MessageBeep(MB_OK); };

 private:
  static LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR id, DWORD_PTR self);
  LRESULT ButtonsMessage(UINT message, WPARAM wParam, LPARAM lParam);
  bool Typed(wchar_t typed);
  void Leaving(HWND gaining);
  void PlaceButtons();
  void Paint();
  // The step of the half under `y`: +1 for the upper, -1 for the lower.
  int HalfAt(int y) const;
  void Press(int delta);
  void Release();

  HWND edit_;
  HWND buttons_ = nullptr;
  telvaro::SpinField rules_;
  int held_ = 0;       // the step of the button held down, 0 when none
  bool over_ = false;  // the pointer is over the held button
  bool repeating_ = false;
};
