#pragma once

// The trend plot as a front end draws it: its words' envelopes for the plot's size, the
// value and time axes with their labels, the legend, and a short list of rectangles,
// lines and texts to draw in order. A front end measures text with its own font and
// draws the list with its own painter; it redraws only what a new reading changed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Trend.h"
#include "present/PlotAxes.h"

namespace telvaro {

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
};

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
  int Right() const { return left + width - 1; }
  int Bottom() const { return top + height - 1; }
  bool Empty() const { return width <= 0 || height <= 0; }
  bool operator==(const Rect&) const = default;
};

// The smallest rectangle that holds both; an empty one adds nothing.
Rect Joined(const Rect& a, const Rect& b);

// A line one pixel wide with both ends drawn.
struct Segment {
  Point from, to;
  bool operator==(const Segment&) const = default;
};

// One thing to draw: a filled rectangle, lines of one colour, or one line of text.
struct PictureItem {
  enum class Kind { kFill, kLines, kText };
  Kind kind = Kind::kFill;
  Rgb colour;
  Rect rect;                      // kFill
  std::vector<Segment> segments;  // kLines
  bool clipped = false;           // kLines: kept inside the picture's area
  Point at;                       // kText: the top left of its line box
  std::string text;               // kText, UTF-8

  static PictureItem Fill(const Rect& rect, Rgb colour);
  static PictureItem Lines(std::vector<Segment> segments, Rgb colour, bool clipped);
  static PictureItem Text(Point at, std::string text, Rgb colour);
};

struct PlotPicture {
  Rect area;                       // where the trends are drawn, inside the axes
  std::vector<PictureItem> items;  // in drawing order
};

// The front end's font, as the plot lays out its texts.
class ITextMeasure {
 public:
  virtual ~ITextMeasure() = default;
  // How far the text advances on one line.
  virtual int Width(std::string_view utf8) = 0;
  virtual int Height() = 0;
  // From a line's top to its base line.
  virtual int Ascent() = 0;
};

// The trends' colours, one a slot.
Rgb TrendColour(int slot);

// One word's trend: the legend's label, its colour slot and its readings in time order.
struct PlotSeries {
  std::string label;
  int slot = 0;
  std::vector<Stretch> stretches;
};

class TrendPicture {
 public:
  explicit TrendPicture(ITextMeasure& measure);

  // The plot's size in pixels, or its font, changed: laid out anew.
  void Resize(int width, int height);
  void FontChanged();

  // New trends over the seconds [from, to]: everything is drawn again.
  void SetSeries(std::vector<PlotSeries> series, std::int64_t from, std::int64_t to);
  // A new reading at the end of series `index`'s trend. Returns what must be drawn
  // again: the columns it changed and the line into them, or the whole plot when the
  // value axis moved; empty when nothing shows it.
  Rect Add(std::size_t index, const Stretch& reading);

  std::int64_t From() const { return from_; }
  std::int64_t To() const { return to_; }
  const std::vector<PlotSeries>& Series() const { return series_; }
  Rect Area() const;
  Rect Whole() const { return {0, 0, width_, height_}; }
  const ValueAxis& Axis() const { return axis_; }
  const std::vector<Column>& Columns(std::size_t index) const;

  // Built anew when something changed since the last one.
  const PlotPicture& Picture();

 private:
  void Layout();
  void Widen(const Column& column);
  ValueAxis FitAxis() const;
  void Build();

  ITextMeasure& measure_;
  int width_ = 0, height_ = 0;
  std::vector<PlotSeries> series_;
  std::int64_t from_ = 0, to_ = kTrendSeconds;
  std::vector<Envelope> envelopes_;
  int low_ = 0, high_ = -1;  // the readings shown; none while high_ < low_
  ValueAxis axis_;
  PlotPicture picture_;
  bool built_ = false;
};

}  // namespace telvaro
