#include "win32/Dpi.h"

#include "core/Win32Text.h"

namespace win32 {

int Scaled(int designed, UINT dpi) {
  return ::MulDiv(designed, static_cast<int>(dpi), telvaro::kDesignedDpi);
}

RECT Scaled(const telvaro::DesignRect& designed, UINT dpi) {
  const int left = Scaled(designed.left, dpi);
  const int top = Scaled(designed.top, dpi);
  return {left, top, left + Scaled(designed.width, dpi), top + Scaled(designed.height, dpi)};
}

UINT DpiOf(HWND window) {
  const UINT dpi = window != nullptr ? ::GetDpiForWindow(window) : 0;
  return dpi != 0 ? dpi : ::GetDpiForSystem();
}

HFONT MakeFormFont(UINT dpi) {
  const std::wstring face = telvaro::Wide(telvaro::kFormFontFace);
  LOGFONTW font{};
  // A negative height is the character height without the internal leading, as designed.
  font.lfHeight = -Scaled(-telvaro::kFormFontHeight, dpi);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = static_cast<BYTE>(telvaro::kFormFontCharset);
  font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  face.copy(font.lfFaceName, LF_FACESIZE - 1);
  return ::CreateFontIndirectW(&font);
}

SIZE WindowSizeFor(SIZE client, DWORD style, DWORD exStyle, UINT dpi) {
  RECT rect{0, 0, client.cx, client.cy};
  ::AdjustWindowRectExForDpi(&rect, style, FALSE, exStyle, dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace win32
