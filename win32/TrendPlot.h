#pragma once

// The trend plot on screen: a child window that draws the shared plot's picture with GDI
// through a back buffer, lays it out for the window's size and font, and measures its
// texts with that font. Only what the picture says changed is drawn again.

#include <cstdint>
#include <string_view>
#include <vector>

#include "present/PlotPicture.h"
#include "win32/Windows.h"

// A picture's pixels, top row first, three bytes a pixel in blue, green, red order, each
// row padded to four bytes as a DIB's.
struct PlotPixels {
  int width = 0, height = 0, stride = 0;
  std::vector<std::uint8_t> bgr;
};

class TrendPlot final : public telvaro::ITextMeasure {
 public:
  TrendPlot(HWND parent, HINSTANCE instance);
  ~TrendPlot() override;
  TrendPlot(const TrendPlot&) = delete;
  TrendPlot& operator=(const TrendPlot&) = delete;

  HWND Handle() const { return window_; }
  // What it shows from now on; null for nothing.
  void SetPicture(telvaro::TrendPicture* picture);
  // The font its texts are drawn and measured in; the caller keeps it alive.
  void SetFont(HFONT font);
  // Draws again what the picture says changed.
  void Redraw(const telvaro::Rect& changed);
  // The whole picture as it shows on screen.
  PlotPixels Render();

  static COLORREF Colour(int slot);

  int Width(std::string_view utf8) override;
  int Height() override;
  int Ascent() override;

 private:
  LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam);
  void Resized();
  void Paint();

  HWND window_ = nullptr;
  telvaro::TrendPicture* picture_ = nullptr;
  HFONT font_ = nullptr;
  // Where texts are measured and the picture is drawn before it is copied to the screen.
  HDC memory_ = nullptr;
  HBITMAP buffer_ = nullptr;
  HGDIOBJ firstBitmap_ = nullptr;
  HGDIOBJ firstFont_ = nullptr;
  int width_ = 0, height_ = 0;
  TEXTMETRICW metrics_{};
};

// Draws the picture's items in order onto `dc`, within what its clipping lets through.
void DrawPicture(HDC dc, const telvaro::PlotPicture& picture, HFONT font);
