#include "ui/TrendPlot.h"

#include <QPaintEvent>
#include <QPainter>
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
  series_ = std::move(series);
  from_ = from;
  to_ = std::max(to, from);
  update();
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

  std::vector<std::vector<telvaro::Column>> columns;
  int low = std::numeric_limits<int>::max(), high = std::numeric_limits<int>::min();
  for (const Series& s : series_) {
    columns.push_back(telvaro::Downsample(s.stretches, from_, to_, area.width()));
    for (const telvaro::Column& c : columns.back()) {
      if (!c.present) continue;
      low = std::min<int>(low, c.min);
      high = std::max<int>(high, c.max);
    }
  }
  if (low > high) low = 0, high = 1;
  if (low == high) --low, ++high;
  // A little room above and below, so the extremes do not sit on the frame.
  const double pad = (high - low) * 0.05;
  const double bottomValue = low - pad, topValue = high + pad;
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
  for (double v : telvaro::ValueTicks(bottomValue, topValue,
                                      std::max(2, area.height() / kPixelsPerValueTick))) {
    const int at = y(v);
    painter.setPen(grid);
    painter.drawLine(area.left(), at, area.right(), at);
    painter.setPen(Qt::black);
    const QString text = QString::number(v, 'g', 6);
    painter.drawText(
        QRect(kMargin, at - metrics.height() / 2, area.left() - 2 * kMargin, metrics.height()),
        Qt::AlignRight | Qt::AlignVCenter, text);
  }
  const telvaro::TimeTicks ticks =
      telvaro::MakeTimeTicks(from_, to_, std::max(2, area.width() / kPixelsPerTimeTick));
  const bool manyDays = to_ - from_ > 86400;
  for (std::int64_t t : ticks.at) {
    const int at = x(t);
    painter.setPen(grid);
    painter.drawLine(at, area.top(), at, area.bottom());
    painter.setPen(Qt::black);
    const QString text = QString::fromStdString(telvaro::TimeTickLabel(t, ticks.step, manyDays));
    const int textWidth = metrics.horizontalAdvance(text);
    painter.drawText(std::clamp(at - textWidth / 2, 0, width() - textWidth),
                     area.bottom() + kMargin + metrics.ascent(), text);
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
  const int legendY = kMargin + metrics.ascent();
  for (const Series& s : series_) {
    painter.fillRect(legendX, legendY - metrics.ascent() / 2 - 1, kLegendSwatch, 3, Colour(s.slot));
    legendX += kLegendSwatch + 4;
    painter.setPen(Qt::black);
    painter.drawText(legendX, legendY, s.label);
    legendX += metrics.horizontalAdvance(s.label) + 12;
  }
}
