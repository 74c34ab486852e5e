#pragma once

#include <QColor>
#include <QHash>
#include <QStaticText>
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
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The columns for the plot's width, and the value range they cover.
  void Layout();
  const QStaticText& Text(const QString& text);

  QHash<QString, QStaticText> texts_;
  std::vector<Series> series_;
  std::int64_t from_ = 0, to_ = telvaro::kTrendSeconds;
  std::vector<std::vector<telvaro::Column>> columns_;
  telvaro::ValueAxis axis_;
};
