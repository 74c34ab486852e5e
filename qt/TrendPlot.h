#pragma once

#include <QColor>
#include <QLine>
#include <QStaticText>
#include <QVector>
#include <QWidget>
#include <string>
#include <unordered_map>

#include "present/PlotPicture.h"

// The trend plot on screen: draws the shared plot's picture with QPainter, lays it out
// for the widget's size and font, and measures its texts with that font.
class TrendPlot final : public QWidget, public telvaro::ITextMeasure {
  Q_OBJECT
 public:
  explicit TrendPlot(QWidget* parent);
  // What it shows from now on; null for nothing.
  void SetPicture(telvaro::TrendPicture* picture);
  // Draws again what the picture says changed.
  void Redraw(const telvaro::Rect& changed);
  static QColor Colour(int slot);
  // Where the trends are drawn, inside the axes.
  QRect PlotArea() const;

  int Width(std::string_view utf8) override;
  int Height() override;
  int Ascent() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  const QStaticText& Text(const std::string& text);

  telvaro::TrendPicture* picture_ = nullptr;
  std::unordered_map<std::string, QStaticText> texts_;
  QVector<QLine> lines_;
};
