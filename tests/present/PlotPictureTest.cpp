// The trend plot as a list of rectangles, lines and texts: where the axes, marks, labels,
// legend and trends go, and that what a new reading says to draw again makes, piece by
// piece, the picture a whole drawing makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "present/PlotPicture.h"
#include "tests/present/FixedFont.h"

namespace telvaro {
namespace {

using testing_support::FixedFont;

}  // namespace

void PrintTo(const Rect& r, std::ostream* os) {
  *os << r.left << "," << r.top << " " << r.width << "x" << r.height;
}
void PrintTo(const Point& p, std::ostream* os) {
  *os << p.x << "," << p.y;
}

namespace {

// Paints a picture into pixels the way any front end must: items in order, lines with both
// ends, clipped lines inside the area, text as its line box in a colour of its own.
class Canvas {
 public:
  Canvas(int width, int height, FixedFont& font)
      : width_(width), height_(height), font_(font), pixels_(width * height) {}

  void Paint(const PlotPicture& picture, const Rect& only) {
    for (const PictureItem& item : picture.items) {
      switch (item.kind) {
        case PictureItem::Kind::kFill:
          Fill(item.rect, Code(item.colour), only);
          break;
        case PictureItem::Kind::kLines:
          for (const Segment& s : item.segments) {
            Line(s, Code(item.colour), item.clipped ? Intersect(only, picture.area) : only);
          }
          break;
        case PictureItem::Kind::kText:
          Fill({item.at.x, item.at.y, font_.Width(item.text), font_.Height()}, TextCode(item.text),
               only);
          break;
      }
    }
  }
  bool operator==(const Canvas& other) const { return pixels_ == other.pixels_; }
  // The pixels that differ, for a failure's message.
  int Differences(const Canvas& other) const {
    int n = 0;
    for (std::size_t i = 0; i < pixels_.size(); ++i) n += pixels_[i] != other.pixels_[i];
    return n;
  }

 private:
  static int Code(Rgb c) { return c.red << 16 | c.green << 8 | c.blue; }
  int TextCode(const std::string& text) {
    return 1 << 24 | static_cast<int>(std::hash<std::string>{}(text)&0xFFFFFF);
  }
  static Rect Intersect(const Rect& a, const Rect& b) {
    const int left = std::max(a.left, b.left), top = std::max(a.top, b.top);
    const int right = std::min(a.Right(), b.Right()), bottom = std::min(a.Bottom(), b.Bottom());
    return {left, top, std::max(0, right - left + 1), std::max(0, bottom - top + 1)};
  }
  void Set(int x, int y, int code, const Rect& clip) {
    if (x < clip.left || x > clip.Right() || y < clip.top || y > clip.Bottom()) return;
    if (x < 0 || x >= width_ || y < 0 || y >= height_) return;
    pixels_[static_cast<std::size_t>(y * width_ + x)] = code;
  }
  void Fill(const Rect& r, int code, const Rect& clip) {
    for (int y = r.top; y <= r.Bottom(); ++y)
      for (int x = r.left; x <= r.Right(); ++x) Set(x, y, code, clip);
  }
  void Line(const Segment& s, int code, const Rect& clip) {
    int x = s.from.x, y = s.from.y;
    const int dx = std::abs(s.to.x - x), dy = -std::abs(s.to.y - y);
    const int sx = x < s.to.x ? 1 : -1, sy = y < s.to.y ? 1 : -1;
    for (int error = dx + dy;;) {
      Set(x, y, code, clip);
      if (x == s.to.x && y == s.to.y) return;
      const int twice = 2 * error;
      if (twice >= dy) error += dy, x += sx;
      if (twice <= dx) error += dx, y += sy;
    }
  }

  int width_, height_;
  FixedFont& font_;
  std::vector<int> pixels_;
};

const std::int64_t kFrom = SecondsOf({2004, 1, 3, 14, 0, 0});
constexpr std::int64_t kSpan = kTrendSeconds + kTrendStep;

std::vector<const PictureItem*> Texts(const PlotPicture& picture) {
  std::vector<const PictureItem*> texts;
  for (const PictureItem& item : picture.items) {
    if (item.kind == PictureItem::Kind::kText) texts.push_back(&item);
  }
  return texts;
}

const PictureItem* TextOf(const PlotPicture& picture, const std::string& text) {
  for (const PictureItem* item : Texts(picture)) {
    if (item->text == text) return item;
  }
  return nullptr;
}

// The lines drawn in a trend's colour.
std::vector<Segment> TrendLines(const PlotPicture& picture, int slot) {
  std::vector<Segment> lines;
  for (const PictureItem& item : picture.items) {
    if (item.kind == PictureItem::Kind::kLines && item.clipped && item.colour == TrendColour(slot))
      lines.insert(lines.end(), item.segments.begin(), item.segments.end());
  }
  return lines;
}

TEST(PlotPicture, PutsTheAxesLabelsAndLegendAroundTheArea) {
  FixedFont font;
  TrendPicture plot(font);
  plot.Resize(400, 240);
  std::vector<Stretch> rising;
  for (int i = 0; i <= 100; ++i) {
    const auto v = static_cast<std::int16_t>(i);
    rising.push_back({kFrom + 6 * i, kFrom + 6 * i, v, v, i > 0});
  }
  plot.SetSeries({{"D0", 0, rising}, {"ZR70000", 3, {}}}, kFrom, kFrom + kSpan);
  const PlotPicture& picture = plot.Picture();

  // Room for "-32768" left of the area and a line of text above and below it.
  const Rect area = picture.area;
  EXPECT_EQ(area, (Rect{6 + 6 * 6 + 6, 6 + 12 + 6, 400 - 12 - 48, 240 - 24 - 24 + 1}));
  ASSERT_FALSE(picture.items.empty());
  EXPECT_EQ(picture.items.front().kind, PictureItem::Kind::kFill);
  EXPECT_EQ(picture.items.front().rect, (Rect{0, 0, 400, 240}));

  // 0 to 100 in at most 193 / 36 marks: every 50, each label centred on its line, ending
  // one margin left of the area.
  EXPECT_EQ(plot.Axis(), (ValueAxis{0, 100, 50}));
  for (const char* value : {"0", "50", "100"}) {
    const PictureItem* label = TextOf(picture, value);
    ASSERT_NE(label, nullptr) << value;
    EXPECT_EQ(label->at.x + font.Width(value), area.left - 6) << value;
  }
  EXPECT_EQ(TextOf(picture, "0")->at.y, area.Bottom() - 6);
  EXPECT_EQ(TextOf(picture, "100")->at.y, area.top - 6);

  // Eleven minutes over 340 pixels, at most a mark every 70: every five minutes, labelled
  // below the area.
  for (const char* time : {"14:00", "14:05", "14:10"}) {
    const PictureItem* label = TextOf(picture, time);
    ASSERT_NE(label, nullptr) << time;
    EXPECT_EQ(label->at.y, area.Bottom() + 6) << time;
  }
  EXPECT_EQ(TextOf(picture, "14:00")->at.x, area.left - font.Width("14:00") / 2);
  const int at = area.left + static_cast<int>(300 * area.width / (kSpan + 1));
  EXPECT_EQ(TextOf(picture, "14:05")->at.x, at - font.Width("14:05") / 2);
  EXPECT_EQ(TextOf(picture, "14:02"), nullptr);

  // The legend in slot colours, left to right above the area.
  const PictureItem* d0 = TextOf(picture, "D0");
  const PictureItem* zr = TextOf(picture, "ZR70000");
  ASSERT_TRUE(d0 && zr);
  EXPECT_EQ(d0->at, (Point{area.left + 14 + 4, 6}));
  EXPECT_EQ(zr->at.x, d0->at.x + font.Width("D0") + 12 + 14 + 4);
  std::vector<Rgb> swatches;
  for (const PictureItem& item : picture.items) {
    if (item.kind == PictureItem::Kind::kFill && item.rect.height == 3)
      swatches.push_back(item.colour);
  }
  EXPECT_EQ(swatches, (std::vector<Rgb>{TrendColour(0), TrendColour(3)}));

  // The rising trend from the bottom left to the top, inside the area.
  const std::vector<Segment> lines = TrendLines(picture, 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().from, (Point{area.left, area.Bottom()}));
  int highest = area.Bottom();
  for (const Segment& s : lines) {
    for (const Point& p : {s.from, s.to}) {
      EXPECT_TRUE(p.x >= area.left && p.x <= area.Right() && p.y >= area.top &&
                  p.y <= area.Bottom());
      highest = std::min(highest, p.y);
    }
  }
  EXPECT_EQ(highest, area.top);
  EXPECT_TRUE(TrendLines(picture, 3).empty());
}

TEST(PlotPicture, BreaksTheLineWhereRepliesWentMissing) {
  FixedFont font;
  TrendPicture plot(font);
  plot.Resize(400, 240);
  const auto at = [](int second, std::int16_t v, bool joined) {
    return Stretch{kFrom + second, kFrom + second, v, v, joined};
  };
  // Two readings joined, a gap, then one more that does not join.
  plot.SetSeries({{"D0", 0, {at(0, 10, false), at(60, 20, true), at(300, 30, false)}}}, kFrom,
                 kFrom + kSpan);
  const Rect area = plot.Picture().area;
  const std::vector<Segment> lines = TrendLines(plot.Picture(), 0);
  int joins = 0;
  for (const Segment& s : lines) {
    if (s.from.x == s.to.x) continue;
    ++joins;
    EXPECT_EQ(s.from.x, area.left);
    EXPECT_EQ(s.to.x, area.left + static_cast<int>(60 * area.width / (kSpan + 1)));
  }
  EXPECT_EQ(joins, 1);
  EXPECT_EQ(lines.size(), 4u) << "three columns and the one line between two of them";
}

TEST(PlotPicture, EveryColourHasItsSlot) {
  std::vector<Rgb> colours;
  for (int slot = 0; slot < 8; ++slot) colours.push_back(TrendColour(slot));
  for (std::size_t i = 0; i < colours.size(); ++i) {
    for (std::size_t j = i + 1; j < colours.size(); ++j) EXPECT_NE(colours[i], colours[j]);
  }
  EXPECT_EQ(TrendColour(0), (Rgb{0x1f, 0x77, 0xb4}));
}

// Between steps of the time axis only what a new reading changed is drawn again; the
// pixels must still be those of a whole drawing.
TEST(PlotPicture, NewReadingsDrawnPieceByPieceMakeTheWholePicture) {
  FixedFont font;
  TrendPicture plot(font);
  plot.Resize(400, 240);
  std::vector<Stretch> readings;
  const auto reading = [&](std::int16_t high) {
    const auto t = kFrom + static_cast<std::int64_t>(readings.size()) * 5;
    const auto v = static_cast<std::int16_t>(readings.size() % 2 == 0 ? 0 : high);
    readings.push_back({t, t, v, v, !readings.empty() && readings.size() % 7 != 0});
    return readings.back();
  };
  for (int i = 0; i < 10; ++i) reading(100);
  plot.SetSeries({{"D0", 0, readings}, {"D1", 3, readings}}, kFrom, kFrom + kSpan);
  Canvas screen(400, 240, font);
  screen.Paint(plot.Picture(), plot.Whole());

  int partial = 0;
  for (int step = 0; step < 40; ++step) {
    // Now and then a reading beyond the axis, which moves it: the whole plot again.
    const Stretch next = reading(step == 30 ? 250 : 100);
    Rect changed;
    for (std::size_t series = 0; series < 2; ++series) {
      changed = Joined(changed, plot.Add(series, next));
    }
    ASSERT_FALSE(changed.Empty());
    partial += changed.width < 40;
    screen.Paint(plot.Picture(), changed);
  }
  EXPECT_GE(partial, 35) << "most readings redraw a few columns only";

  TrendPicture whole(font);
  whole.Resize(400, 240);
  whole.SetSeries({{"D0", 0, readings}, {"D1", 3, readings}}, kFrom, kFrom + kSpan);
  Canvas expected(400, 240, font);
  expected.Paint(whole.Picture(), whole.Whole());
  EXPECT_TRUE(screen == expected) << screen.Differences(expected) << " pixels differ";
  for (std::size_t series = 0; series < 2; ++series) {
    EXPECT_EQ(plot.Columns(series), whole.Columns(series));
  }
}

TEST(PlotPicture, ANewSizeFoldsTheReadingsAgain) {
  FixedFont font;
  TrendPicture plot(font);
  plot.Resize(400, 240);
  std::vector<Stretch> readings;
  for (int i = 0; i < 600; ++i) {
    const auto v = static_cast<std::int16_t>(i % 50);
    readings.push_back({kFrom + i, kFrom + i, v, v, i > 0});
  }
  plot.SetSeries({{"D0", 0, readings}}, kFrom, kFrom + kSpan);
  plot.Resize(300, 200);
  const Rect area = plot.Area();
  EXPECT_EQ(area.width, 300 - 12 - 48);
  EXPECT_EQ(plot.Columns(0), Downsample(readings, kFrom, kFrom + kSpan, area.width));
  EXPECT_EQ(plot.Picture().items.front().rect, (Rect{0, 0, 300, 200}));

  // Too small to hold a trend: the background alone.
  plot.Resize(50, 40);
  EXPECT_EQ(plot.Picture().items.size(), 1u);
}

// A span of years needs wider labels: fewer of them, so that none runs into the next.
TEST(PlotPicture, TimeLabelsNeverOverlap) {
  FixedFont font(10);
  TrendPicture plot(font);
  const std::int64_t from = SecondsOf({2004, 1, 3, 0, 0, 0});
  for (const std::int64_t span : {kSpan, std::int64_t{86400 * 3}, std::int64_t{86400 * 1300}}) {
    for (const int width : {300, 400, 760}) {
      plot.Resize(width, 240);
      plot.SetSeries({{"D0", 0, {}}}, from, from + span);
      std::vector<const PictureItem*> times;
      for (const PictureItem* text : Texts(plot.Picture())) {
        if (text->at.y > plot.Area().Bottom()) times.push_back(text);
      }
      ASSERT_FALSE(times.empty()) << span << " over " << width;
      for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_LT(times[i - 1]->at.x + font.Width(times[i - 1]->text), times[i]->at.x)
            << times[i - 1]->text << " runs into " << times[i]->text << " at " << width;
      }
      if (span > 86400 * 365) {
        EXPECT_EQ(times.front()->text.substr(0, 5), "2004-") << times.front()->text;
      }
    }
  }
}

}  // namespace
}  // namespace telvaro
