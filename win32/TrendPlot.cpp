#include "win32/TrendPlot.h"

#include <stdexcept>

#include "core/Win32Text.h"
#include "win32/Window.h"
#include "win32/WindowOwner.h"

namespace {

constexpr wchar_t kClassName[] = L"TelvaroTrendPlot";

COLORREF ColourOf(telvaro::Rgb c) {
  return RGB(c.red, c.green, c.blue);
}

RECT RectOf(const telvaro::Rect& r) {
  return {r.left, r.top, r.left + r.width, r.top + r.height};
}

// A device context for drawing into a bitmap, deleted when it goes.
class MemoryDc {
 public:
  MemoryDc() : dc_(::CreateCompatibleDC(nullptr)) {}
  ~MemoryDc() { ::DeleteDC(dc_); }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  HDC Get() const { return dc_; }

 private:
  HDC dc_;
};

}  // namespace

void DrawPicture(HDC dc, const telvaro::PlotPicture& picture, HFONT font) {
  const HGDIOBJ oldFont = ::SelectObject(dc, font);
  const HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(DC_PEN));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  const RECT area = RectOf(picture.area);
  std::vector<POINT> points;
  std::vector<DWORD> counts;
  for (const telvaro::PictureItem& item : picture.items) {
    switch (item.kind) {
      case telvaro::PictureItem::Kind::kFill: {
        const RECT rect = RectOf(item.rect);
        ::SetBkColor(dc, ColourOf(item.colour));
        ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
        break;
      }
      case telvaro::PictureItem::Kind::kLines: {
        // GDI leaves a line's last pixel out: each line ends with a line one pixel long
        // that draws just that pixel.
        points.clear();
        counts.clear();
        for (const telvaro::Segment& s : item.segments) {
          points.push_back({s.from.x, s.from.y});
          points.push_back({s.to.x, s.to.y});
          points.push_back({s.to.x, s.to.y});
          points.push_back({s.to.x + 1, s.to.y});
          counts.push_back(2);
          counts.push_back(2);
        }
        if (counts.empty()) break;
        if (item.clipped) {
          ::SaveDC(dc);
          ::IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
        }
        ::SetDCPenColor(dc, ColourOf(item.colour));
        ::PolyPolyline(dc, points.data(), counts.data(), static_cast<DWORD>(counts.size()));
        if (item.clipped) ::RestoreDC(dc, -1);
        break;
      }
      case telvaro::PictureItem::Kind::kText: {
        const std::wstring text = telvaro::Wide(item.text);
        ::SetTextColor(dc, ColourOf(item.colour));
        ::ExtTextOutW(dc, item.at.x, item.at.y, 0, nullptr, text.c_str(),
                      static_cast<UINT>(text.size()), nullptr);
        break;
      }
    }
  }
  ::SelectObject(dc, oldPen);
  ::SelectObject(dc, oldFont);
}

TrendPlot::TrendPlot(HWND parent, HINSTANCE instance) {
  win32::RegisterWindowClass(
      kClassName, win32::WindowProcOf<TrendPlot, &TrendPlot::window_, &TrendPlot::Message>);
  memory_ = ::CreateCompatibleDC(nullptr);
  firstFont_ = ::SelectObject(memory_, ::GetStockObject(DEFAULT_GUI_FONT));
  ::GetTextMetricsW(memory_, &metrics_);
  window_ = ::CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                              nullptr, instance, this);
  if (window_ == nullptr) throw std::runtime_error("cannot make the trend plot");
}

TrendPlot::~TrendPlot() {
  ::DestroyWindow(window_);
  if (firstBitmap_ != nullptr) ::SelectObject(memory_, firstBitmap_);
  ::SelectObject(memory_, firstFont_);
  if (buffer_ != nullptr) ::DeleteObject(buffer_);
  ::DeleteDC(memory_);
}

void TrendPlot::SetPicture(telvaro::TrendPicture* picture) {
  picture_ = picture;
  if (picture_) picture_->Resize(width_, height_);
  ::InvalidateRect(window_, nullptr, FALSE);
}

void TrendPlot::SetFont(HFONT font) {
  font_ = font;
  ::SelectObject(memory_, font_);
  ::GetTextMetricsW(memory_, &metrics_);
  if (picture_) picture_->FontChanged();
  ::InvalidateRect(window_, nullptr, FALSE);
}

void TrendPlot::Redraw(const telvaro::Rect& changed) {
  if (changed.Empty()) return;
  const RECT rect = RectOf(changed);
  ::InvalidateRect(window_, &rect, FALSE);
}

COLORREF TrendPlot::Colour(int slot) {
  return ColourOf(telvaro::TrendColour(slot));
}

int TrendPlot::Width(std::string_view utf8) {
  const std::wstring text = telvaro::Wide(utf8);
  SIZE size{};
  ::GetTextExtentPoint32W(memory_, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

int TrendPlot::Height() {
  return metrics_.tmHeight;
}

int TrendPlot::Ascent() {
  return metrics_.tmAscent;
}

PlotPixels TrendPlot::Render() {
  PlotPixels pixels;
  if (picture_ == nullptr || width_ <= 0 || height_ <= 0) return pixels;
  pixels.width = width_;
  pixels.height = height_;
  pixels.stride = (width_ * 3 + 3) / 4 * 4;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width_;
  info.bmiHeader.biHeight = -height_;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return {};
  {
    MemoryDc dc;
    const HGDIOBJ old = ::SelectObject(dc.Get(), bitmap);
    DrawPicture(dc.Get(), picture_->Picture(), font_);
    ::GdiFlush();
    const auto* first = static_cast<const std::uint8_t*>(bits);
    pixels.bgr.assign(first, first + static_cast<std::size_t>(pixels.stride) * height_);
    ::SelectObject(dc.Get(), old);
  }
  ::DeleteObject(bitmap);
  return pixels;
}

void TrendPlot::Resized() {
  RECT client{};
  ::GetClientRect(window_, &client);
  width_ = client.right;
  height_ = client.bottom;
  if (firstBitmap_ != nullptr) ::SelectObject(memory_, firstBitmap_);
  if (buffer_ != nullptr) ::DeleteObject(buffer_);
  buffer_ = nullptr;
  firstBitmap_ = nullptr;
  if (width_ > 0 && height_ > 0) {
    HDC screen = ::GetDC(window_);
    buffer_ = ::CreateCompatibleBitmap(screen, width_, height_);
    ::ReleaseDC(window_, screen);
    if (buffer_ != nullptr) firstBitmap_ = ::SelectObject(memory_, buffer_);
  }
  if (picture_) picture_->Resize(width_, height_);
  ::InvalidateRect(window_, nullptr, FALSE);
}

void TrendPlot::Paint() {
  PAINTSTRUCT paint{};
  HDC dc = ::BeginPaint(window_, &paint);
  const RECT& dirty = paint.rcPaint;
  if (picture_ == nullptr || buffer_ == nullptr) {
    ::FillRect(dc, &dirty, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  } else {
    // Everything drawn in the back buffer within the part to show again, then copied.
    ::SelectClipRgn(memory_, nullptr);
    ::IntersectClipRect(memory_, dirty.left, dirty.top, dirty.right, dirty.bottom);
    DrawPicture(memory_, picture_->Picture(), font_);
    ::BitBlt(dc, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top, memory_,
             dirty.left, dirty.top, SRCCOPY);
  }
  ::EndPaint(window_, &paint);
}

LRESULT TrendPlot::Message(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      Resized();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    default:
      return ::DefWindowProcW(window_, message, wParam, lParam);
  }
}
