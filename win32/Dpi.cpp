#include "win32/Dpi.h"

#include "core/Win32Text.h"

namespace win32 {

namespace {

// The per-monitor calls of Windows 10 1607 and later, where the system has them; before,
// the manifest makes the whole program keep the system's DPI, which these fall back to.
template <class Function>
Function* FromUser32(const char* name) {
  const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(::GetProcAddress(user32, name)));
}

UINT SystemDpi() {
  static const auto forSystem = FromUser32<UINT WINAPI()>("GetDpiForSystem");
  if (forSystem != nullptr) return forSystem();
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : static_cast<UINT>(telvaro::kDesignedDpi);
}

}  // namespace

int Scaled(int designed, UINT dpi) {
  return ::MulDiv(designed, static_cast<int>(dpi), telvaro::kDesignedDpi);
}

RECT Scaled(const telvaro::DesignRect& designed, UINT dpi) {
  const int left = Scaled(designed.left, dpi);
  const int top = Scaled(designed.top, dpi);
  return {left, top, left + Scaled(designed.width, dpi), top + Scaled(designed.height, dpi)};
}

UINT DpiOf(HWND window) {
  static const auto forWindow = FromUser32<UINT WINAPI(HWND)>("GetDpiForWindow");
  const UINT dpi = window != nullptr && forWindow != nullptr ? forWindow(window) : 0;
  return dpi != 0 ? dpi : SystemDpi();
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
  static const auto adjust =
      FromUser32<BOOL WINAPI(LPRECT, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  RECT rect{0, 0, client.cx, client.cy};
  if (adjust != nullptr) {
    adjust(&rect, style, FALSE, exStyle, dpi);
  } else {
    // The frame of the system's DPI, the only one such a system draws.
    ::AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  }
  return {rect.right - rect.left, rect.bottom - rect.top};
}

int SystemMetric(int index, UINT dpi) {
  static const auto forDpi = FromUser32<int WINAPI(int, UINT)>("GetSystemMetricsForDpi");
  if (forDpi != nullptr) return forDpi(index, dpi);
  return ::MulDiv(::GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(SystemDpi()));
}

}  // namespace win32
