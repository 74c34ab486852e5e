#include "qt/TrendPlot.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStaticText>
#include <algorithm>
#include <limits>

namespace {

constexpr int kMargin = 6;
constexpr int kPixelsPerValueTick = 36;
constexpr int kPixelsPerTimeTick = 70;
constexpr int kLegendSwatch = 14;

// Value labels take at most this text: "-32768".
const QString kWidestValue = QStringLiteral("-32768");

}  // namespace

TrendPlot::TrendPlot(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TrendPlot"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(240, 160);
}

QColor TrendPlot::Colour(int slot) {
  static const QColor kColours[telvaro::kMaxTicked] = {
      QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
      QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
      QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf)};
  return kColours[std::clamp(slot, 0, telvaro::kMaxTicked - 1)];
}

void TrendPlot::SetData(std::vector<Series> series, std::int64_t from, std::int64_t to) {
  const auto sameLegend = [&] {
    return std::equal(
        series.begin(), series.end(), series_.begin(), series_.end(),
        [](const Series& a, const Series& b) { return a.label == b.label && a.slot == b.slot; });
  };
  const bool sameFrame = from == from_ && std::max(to, from) == to_ && sameLegend();
  std::vector<std::vector<telvaro::Column>> before = std::move(columns_);
  const telvaro::ValueAxis axis = axis_;
  series_ = std::move(series);
  from_ = from;
  to_ = std::max(to, from);
  Layout();
  if (!sameFrame || axis != axis_ || before.size() != columns_.size()) {
    update();
    return;
  }
  // The axes stand still: only the columns that changed are drawn again, from
  // the present column before each, which a new line starts from.
  int first = std::numeric_limits<int>::max(), last = -1;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const auto& now = columns_[i];
    const auto& was = before[i];
    for (int c = 0; c < static_cast<int>(now.size()); ++c) {
      if (c < static_cast<int>(was.size()) &&
          now[static_cast<std::size_t>(c)] == was[static_cast<std::size_t>(c)])
        continue;
      int start = c;
      while (start > 0 && !now[static_cast<std::size_t>(start - 1)].present) --start;
      first = std::min(first, std::max(start - 1, 0));
      last = std::max(last, c);
    }
  }
  if (last < 0) return;
  const QRect area = PlotArea();
  update(QRect(area.left() + first - 1, area.top(), last - first + 3, area.height()));
}

void TrendPlot::Layout() {
  const int width = std::max(PlotArea().width(), 0);
  columns_.clear();
  int low = std::numeric_limits<int>::max(), high = std::numeric_limits<int>::min();
  for (const Series& s : series_) {
    columns_.push_back(telvaro::Downsample(s.stretches, from_, to_, width));
    for (const telvaro::Column& c : columns_.back()) {
      if (!c.present) continue;
      low = std::min<int>(low, c.min);
      high = std::max<int>(high, c.max);
    }
  }
  if (low > high) low = 0, high = 1;
  axis_ = telvaro::FitValueAxis(low, high, std::max(2, PlotArea().height() / kPixelsPerValueTick));
}

void TrendPlot::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

QRect TrendPlot::PlotArea() const {
  const QFontMetrics metrics = fontMetrics();
  const int left = kMargin + metrics.horizontalAdvance(kWidestValue) + kMargin;
  const int top = kMargin + metrics.height() + kMargin;
  const int bottom = height() - (kMargin + metrics.height() + kMargin);
  return QRect(QPoint(left, top), QPoint(width() - 1 - 2 * kMargin, bottom));
}

void TrendPlot::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const QRect area = PlotArea();
  if (area.width() < 2 || area.height() < 2) return;
  const QFontMetrics metrics = fontMetrics();

  const auto& columns = columns_;
  const auto bottomValue = static_cast<double>(axis_.bottom);
  const auto topValue = static_cast<double>(axis_.top);
  const auto y = [&](double v) {
    return area.bottom() -
           static_cast<int>((v - bottomValue) / (topValue - bottomValue) * (area.height() - 1) +
                            0.5);
  };
  const std::int64_t span = to_ - from_ + 1;
  const auto x = [&](std::int64_t t) {
    return area.left() + static_cast<int>((t - from_) * area.width() / span);
  };

  const QColor grid(0xe0, 0xe0, 0xe0);
  painter.setPen(Qt::black);
  for (std::int64_t v = axis_.bottom; v <= axis_.top; v += axis_.step) {
    const int at = y(v);
    painter.setPen(grid);
    painter.drawLine(area.left(), at, area.right(), at);
    painter.setPen(Qt::black);
    const QStaticText& text = Text(QString::number(v));
    painter.drawStaticText(area.left() - kMargin - static_cast<int>(text.size().width()),
                           at - metrics.height() / 2, text);
  }
  const telvaro::TimeTicks ticks =
      telvaro::MakeTimeTicks(from_, to_, std::max(2, area.width() / kPixelsPerTimeTick));
  const bool manyDays = to_ - from_ > 86400;
  for (std::int64_t t : ticks.at) {
    const int at = x(t);
    painter.setPen(grid);
    painter.drawLine(at, area.top(), at, area.bottom());
    painter.setPen(Qt::black);
    const QStaticText& text =
        Text(QString::fromStdString(telvaro::TimeTickLabel(t, ticks.step, manyDays)));
    const int textWidth = static_cast<int>(text.size().width());
    painter.drawStaticText(std::clamp(at - textWidth / 2, 0, width() - textWidth),
                           area.bottom() + kMargin, text);
  }
  painter.setPen(Qt::gray);
  painter.drawRect(area.adjusted(-1, -1, 0, 0));

  painter.setClipRect(area);
  for (std::size_t i = 0; i < series_.size(); ++i) {
    QVector<QLine> lines;
    int previous = -1;
    for (int c = 0; c < static_cast<int>(columns[i].size()); ++c) {
      const telvaro::Column& column = columns[i][static_cast<std::size_t>(c)];
      if (!column.present) continue;
      const int at = area.left() + c;
      lines.append(QLine(at, y(column.max), at, y(column.min)));
      if (column.joined && previous >= 0) {
        // From the nearest ends of the two columns' ranges.
        const telvaro::Column& before = columns[i][static_cast<std::size_t>(previous)];
        const int from = std::clamp<int>((column.min + column.max) / 2, before.min, before.max);
        const int to = std::clamp<int>((before.min + before.max) / 2, column.min, column.max);
        lines.append(QLine(area.left() + previous, y(from), at, y(to)));
      }
      previous = c;
    }
    painter.setPen(QPen(Colour(series_[i].slot), 1));
    painter.drawLines(lines);
  }
  painter.setClipping(false);

  int legendX = area.left();
  painter.setPen(Qt::black);
  for (const Series& s : series_) {
    painter.fillRect(legendX, kMargin + metrics.ascent() / 2, kLegendSwatch, 3, Colour(s.slot));
    legendX += kLegendSwatch + 4;
    const QStaticText& label = Text(s.label);
    painter.drawStaticText(legendX, kMargin, label);
    legendX += static_cast<int>(label.size().width()) + 12;
  }
}

// Labels come back every second: laid out once, drawn from the cache.
const QStaticText& TrendPlot::Text(const QString& text) {
  auto it = texts_.find(text);
  if (it == texts_.end()) {
    constexpr qsizetype kKept = 256;
    if (texts_.size() >= kKept) texts_.clear();
    QStaticText laidOut(text);
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.prepare(QTransform(), font());
    it = texts_.insert(text, laidOut);
  }
  return *it;
}

void TrendPlot::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    texts_.clear();
    Layout();
  }
}
