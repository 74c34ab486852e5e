#pragma once

// The device list: a drop-down list with an edit part, unsorted, 8 entries visible when
// dropped down, and as wide as its longest entry then, so that no name is cut.

#include <string>

#include "win32/Windows.h"

class TComboBox {
 public:
  explicit TComboBox(HWND combo);

  HWND Handle() const { return combo_; }
  // Empties the list and the text.
  void Clear();
  void Add(const std::string& item);
  int Count() const;
  // -1 selects nothing.
  void SetIndex(int index);
  // -1 when nothing is selected.
  int Index() const;
  // The list's row height and dropped width for the current font and DPI.
  void FitList();

 private:
  HWND combo_;
};
