#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "core/Trend.h"

// The trend plot, drawn with QPainter: a time axis, a value axis fitted to what
// is shown, a legend, and one min/max envelope column per pixel for each word,
// broken where replies went missing.
class TrendPlot final : public QWidget {
  Q_OBJECT
 public:
  struct Series {
    QString label;
    int slot = 0;  // its colour
    std::vector<telvaro::Stretch> stretches;
  };

  explicit TrendPlot(QWidget* parent);
  void SetData(std::vector<Series> series, std::int64_t from, std::int64_t to);
  static QColor Colour(int slot);
  // Where the trends are drawn, inside the axes.
  QRect PlotArea() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<Series> series_;
  std::int64_t from_ = 0, to_ = telvaro::kTrendSeconds;
};
