#pragma once

// The values window's table: a virtual list view of the latest line's words with their
// devices, each row with a tick box for its trend and, when ticked, the trend's colour. Every
// cell comes from the presenter when it is drawn; a click on a tick box or Space on the
// focused row ticks it or unticks it.

#include "present/ValuesPresenter.h"
#include "win32/Windows.h"

class ValuesTable {
 public:
  ValuesTable(HWND parent, HINSTANCE instance);
  ~ValuesTable();
  ValuesTable(const ValuesTable&) = delete;
  ValuesTable& operator=(const ValuesTable&) = delete;

  HWND Handle() const { return table_; }
  // What it shows from now on; null for nothing.
  void SetPresenter(telvaro::ValuesPresenter* presenter) { presenter_ = presenter; }
  // The columns and the tick boxes at that DPI.
  void Scale(UINT dpi);

  void RowsReset();
  void ValuesChanged(int first, int last);
  // What the list view tells its parent (WM_NOTIFY).
  LRESULT Notified(const NMHDR& header);
  // Space: the focused row's tick.
  void ToggleFocused();

 private:
  static LRESULT CALLBACK KeysProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR id, DWORD_PTR self);
  void MakeImages();
  void Toggle(int row);
  void DrawSwatch(HDC dc, int row) const;

  HWND table_ = nullptr;
  telvaro::ValuesPresenter* presenter_ = nullptr;
  UINT dpi_ = 96;
  HIMAGELIST boxes_ = nullptr;  // the tick boxes, unticked and ticked
  HIMAGELIST room_ = nullptr;   // room for each row's trend colour
};
