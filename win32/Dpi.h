#pragma once

// The forms are designed at 96 dpi; on a monitor of another DPI every position, size and
// the font scale by DPI / 96, so that the layout keeps its proportions and text stays sharp.
// Before Windows 10 1607 the manifest keeps one DPI for every monitor, the system's: those
// systems tell no window's own DPI.

#include "present/Forms.h"
#include "win32/Windows.h"

namespace win32 {

int Scaled(int designed, UINT dpi);
RECT Scaled(const telvaro::DesignRect& designed, UINT dpi);
// The DPI of the monitor the window is on.
UINT DpiOf(HWND window);
// The forms' font at that DPI; the caller deletes it.
HFONT MakeFormFont(UINT dpi);
// The outer size of a window with this client size, style and DPI.
SIZE WindowSizeFor(SIZE client, DWORD style, DWORD exStyle, UINT dpi);
// GetSystemMetrics at that DPI.
int SystemMetric(int index, UINT dpi);

}  // namespace win32
