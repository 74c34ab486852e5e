#include "present/PlotPicture.h"

#include <algorithm>
#include <limits>

namespace telvaro {

namespace {

constexpr int kMargin = 6;
constexpr int kPixelsPerValueTick = 36;
constexpr int kPixelsPerTimeTick = 70;
constexpr int kLegendSwatch = 14;
constexpr int kLegendGap = 4;
constexpr int kLegendSpacing = 12;
// The widest value label.
constexpr std::string_view kWidestValue = "-32768";

constexpr Rgb kBackground{0xff, 0xff, 0xff};
constexpr Rgb kGrid{0xe0, 0xe0, 0xe0};
constexpr Rgb kText{0x00, 0x00, 0x00};
constexpr Rgb kFrame{0xa0, 0xa0, 0xa4};

}  // namespace

Rect Joined(const Rect& a, const Rect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  const int left = std::min(a.left, b.left), top = std::min(a.top, b.top);
  const int right = std::max(a.Right(), b.Right()), bottom = std::max(a.Bottom(), b.Bottom());
  return {left, top, right - left + 1, bottom - top + 1};
}

PictureItem PictureItem::Fill(const Rect& rect, Rgb colour) {
  PictureItem item;
  item.kind = Kind::kFill;
  item.colour = colour;
  item.rect = rect;
  return item;
}

PictureItem PictureItem::Lines(std::vector<Segment> segments, Rgb colour, bool clipped) {
  PictureItem item;
  item.kind = Kind::kLines;
  item.colour = colour;
  item.segments = std::move(segments);
  item.clipped = clipped;
  return item;
}

PictureItem PictureItem::Text(Point at, std::string text, Rgb colour) {
  PictureItem item;
  item.kind = Kind::kText;
  item.colour = colour;
  item.at = at;
  item.text = std::move(text);
  return item;
}

Rgb TrendColour(int slot) {
  static constexpr Rgb kColours[] = {{0x1f, 0x77, 0xb4}, {0xd6, 0x27, 0x28}, {0x2c, 0xa0, 0x2c},
                                     {0xff, 0x7f, 0x0e}, {0x94, 0x67, 0xbd}, {0x8c, 0x56, 0x4b},
                                     {0xe3, 0x77, 0xc2}, {0x17, 0xbe, 0xcf}};
  constexpr int kCount = static_cast<int>(std::size(kColours));
  return kColours[std::clamp(slot, 0, kCount - 1)];
}

TrendPicture::TrendPicture(ITextMeasure& measure) : measure_(measure) {}

void TrendPicture::Resize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  Layout();
}

void TrendPicture::FontChanged() {
  Layout();
}

void TrendPicture::SetSeries(std::vector<PlotSeries> series, std::int64_t from, std::int64_t to) {
  series_ = std::move(series);
  from_ = from;
  to_ = std::max(to, from);
  Layout();
}

Rect TrendPicture::Area() const {
  const int left = kMargin + measure_.Width(kWidestValue) + kMargin;
  const int top = kMargin + measure_.Height() + kMargin;
  const int bottom = height_ - (kMargin + measure_.Height() + kMargin);
  const int right = width_ - 1 - 2 * kMargin;
  return {left, top, right - left + 1, bottom - top + 1};
}

const std::vector<Column>& TrendPicture::Columns(std::size_t index) const {
  return envelopes_[index].Columns();
}

void TrendPicture::Layout() {
  const int columns = std::max(Area().width, 0);
  envelopes_.clear();
  low_ = 0, high_ = -1;
  for (const PlotSeries& s : series_) {
    Envelope& envelope = envelopes_.emplace_back(from_, to_, columns);
    for (const Stretch& stretch : s.stretches) envelope.Fold(stretch);
    for (const Column& c : envelope.Columns()) Widen(c);
  }
  axis_ = FitAxis();
  built_ = false;
}

void TrendPicture::Widen(const Column& column) {
  if (!column.present) return;
  if (high_ < low_) {
    low_ = column.min, high_ = column.max;
    return;
  }
  low_ = std::min<int>(low_, column.min);
  high_ = std::max<int>(high_, column.max);
}

ValueAxis TrendPicture::FitAxis() const {
  const bool none = high_ < low_;
  return FitValueAxis(none ? 0 : low_, none ? 1 : high_,
                      std::max(2, Area().height / kPixelsPerValueTick));
}

Rect TrendPicture::Add(std::size_t index, const Stretch& reading) {
  series_[index].stretches.push_back(reading);
  Envelope& envelope = envelopes_[index];
  const Envelope::Touched touched = envelope.Fold(reading);
  if (touched.last < touched.first) return {};
  built_ = false;
  const std::vector<Column>& columns = envelope.Columns();
  for (int c = touched.first; c <= touched.last; ++c) Widen(columns[static_cast<std::size_t>(c)]);
  const ValueAxis axis = FitAxis();
  if (axis != axis_) {
    axis_ = axis;
    return Whole();
  }
  // From the present column before, which the line into the new ones starts from.
  int start = touched.first;
  while (start > 0 && !columns[static_cast<std::size_t>(start - 1)].present) --start;
  const int first = std::max(start - 1, 0);
  const Rect area = Area();
  return {area.left + first - 1, area.top, touched.last - first + 3, area.height};
}

const PlotPicture& TrendPicture::Picture() {
  if (!built_) Build();
  return picture_;
}

void TrendPicture::Build() {
  built_ = true;
  PlotPicture& picture = picture_;
  picture.items.clear();
  const Rect area = Area();
  picture.area = area;
  picture.items.push_back(PictureItem::Fill(Whole(), kBackground));
  if (area.width < 2 || area.height < 2) return;
  const int lineHeight = measure_.Height();

  const auto bottomValue = static_cast<double>(axis_.bottom);
  const auto topValue = static_cast<double>(axis_.top);
  const auto y = [&](double v) {
    return area.Bottom() -
           static_cast<int>((v - bottomValue) / (topValue - bottomValue) * (area.height - 1) + 0.5);
  };
  const std::int64_t span = to_ - from_ + 1;
  const auto x = [&](std::int64_t t) {
    return area.left + static_cast<int>((t - from_) * area.width / span);
  };

  std::vector<Segment> grid;
  std::vector<PictureItem> labels;
  for (std::int64_t v = axis_.bottom; v <= axis_.top; v += axis_.step) {
    const int at = y(static_cast<double>(v));
    grid.push_back({{area.left, at}, {area.Right(), at}});
    std::string text = std::to_string(v);
    const int textWidth = measure_.Width(text);
    labels.push_back(PictureItem::Text({area.left - kMargin - textWidth, at - lineHeight / 2},
                                       std::move(text), kText));
  }

  // As many time marks as their labels leave room for.
  TimeTicks ticks;
  TimeLabels format = TimeLabels::kSeconds;
  std::vector<std::string> timeTexts;
  std::vector<int> timeWidths;
  for (int most = std::max(2, area.width / kPixelsPerTimeTick);; --most) {
    ticks = MakeTimeTicks(from_, to_, most);
    format = TimeLabelsFor(ticks.step, from_, to_);
    timeTexts.clear();
    timeWidths.clear();
    int widest = 0;
    for (std::int64_t t : ticks.at) {
      timeTexts.push_back(TimeTickLabel(t, format));
      timeWidths.push_back(measure_.Width(timeTexts.back()));
      widest = std::max(widest, timeWidths.back());
    }
    const std::int64_t spacing = ticks.step * area.width / span;
    if (most <= 2 || ticks.at.size() < 2 || widest + kMargin <= spacing) break;
  }
  for (std::size_t i = 0; i < ticks.at.size(); ++i) {
    const int at = x(ticks.at[i]);
    grid.push_back({{at, area.top}, {at, area.Bottom()}});
    // Centred on its mark, as far as the plot's edges let it.
    const int textWidth = timeWidths[i];
    const int left = std::max(0, std::min(at - textWidth / 2, width_ - textWidth));
    labels.push_back(
        PictureItem::Text({left, area.Bottom() + kMargin}, std::move(timeTexts[i]), kText));
  }
  picture.items.push_back(PictureItem::Lines(std::move(grid), kGrid, false));
  for (PictureItem& label : labels) picture.items.push_back(std::move(label));

  // Just outside the area, so that no trend covers it.
  const int l = area.left - 1, t = area.top - 1, r = area.left + area.width,
            b = area.top + area.height;
  picture.items.push_back(PictureItem::Lines(
      {{{l, t}, {r, t}}, {{r, t}, {r, b}}, {{r, b}, {l, b}}, {{l, b}, {l, t}}}, kFrame, false));

  for (std::size_t i = 0; i < series_.size(); ++i) {
    const std::vector<Column>& columns = envelopes_[i].Columns();
    std::vector<Segment> lines;
    int previous = -1;
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
      const Column& column = columns[static_cast<std::size_t>(c)];
      if (!column.present) continue;
      const int at = area.left + c;
      lines.push_back({{at, y(column.max)}, {at, y(column.min)}});
      if (column.joined && previous >= 0) {
        // From the nearest ends of the two columns' ranges.
        const Column& before = columns[static_cast<std::size_t>(previous)];
        const int from = std::clamp<int>((column.min + column.max) / 2, before.min, before.max);
        const int to = std::clamp<int>((before.min + before.max) / 2, column.min, column.max);
        lines.push_back({{area.left + previous, y(from)}, {at, y(to)}});
      }
      previous = c;
    }
    picture.items.push_back(
        PictureItem::Lines(std::move(lines), TrendColour(series_[i].slot), true));
  }

  int legendX = area.left;
  std::vector<PictureItem> legend;
  for (const PlotSeries& s : series_) {
    picture.items.push_back(PictureItem::Fill(
        {legendX, kMargin + measure_.Ascent() / 2, kLegendSwatch, 3}, TrendColour(s.slot)));
    legendX += kLegendSwatch + kLegendGap;
    legend.push_back(PictureItem::Text({legendX, kMargin}, s.label, kText));
    legendX += measure_.Width(s.label) + kLegendSpacing;
  }
  for (PictureItem& label : legend) picture.items.push_back(std::move(label));
}

}  // namespace telvaro
