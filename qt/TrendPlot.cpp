#include "qt/TrendPlot.h"

#include <QPaintEvent>
#include <QPainter>

#include "present/ValuesDesign.h"

namespace {

QColor ColourOf(telvaro::Rgb c) {
  return QColor(c.red, c.green, c.blue);
}

QRect RectOf(const telvaro::Rect& r) {
  return QRect(r.left, r.top, r.width, r.height);
}

}  // namespace

TrendPlot::TrendPlot(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TrendPlot"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(telvaro::kPlotLeastWidth, 160);
}

void TrendPlot::SetPicture(telvaro::TrendPicture* picture) {
  picture_ = picture;
  if (picture_) picture_->Resize(width(), height());
  update();
}

void TrendPlot::Redraw(const telvaro::Rect& changed) {
  if (changed.Empty()) return;
  if (changed == telvaro::Rect{0, 0, width(), height()}) {
    update();
  } else {
    update(RectOf(changed));
  }
}

QColor TrendPlot::Colour(int slot) {
  return ColourOf(telvaro::TrendColour(slot));
}

QRect TrendPlot::PlotArea() const {
  return picture_ ? RectOf(picture_->Area()) : QRect();
}

int TrendPlot::Width(std::string_view utf8) {
  return static_cast<int>(Text(std::string(utf8)).size().width());
}

int TrendPlot::Height() {
  return fontMetrics().height();
}

int TrendPlot::Ascent() {
  return fontMetrics().ascent();
}

void TrendPlot::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (picture_) picture_->Resize(width(), height());
}

void TrendPlot::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::FontChange) return;
  texts_.clear();
  if (picture_) picture_->FontChanged();
  update();
}

void TrendPlot::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (picture_ == nullptr) {
    painter.fillRect(rect(), Qt::white);
    return;
  }
  const telvaro::PlotPicture& picture = picture_->Picture();
  const QRect area = RectOf(picture.area);
  for (const telvaro::PictureItem& item : picture.items) {
    switch (item.kind) {
      case telvaro::PictureItem::Kind::kFill:
        painter.fillRect(RectOf(item.rect), ColourOf(item.colour));
        break;
      case telvaro::PictureItem::Kind::kLines:
        lines_.clear();
        for (const telvaro::Segment& s : item.segments) {
          lines_.append(QLine(s.from.x, s.from.y, s.to.x, s.to.y));
        }
        if (item.clipped) painter.setClipRect(area);
        painter.setPen(QPen(ColourOf(item.colour), 1));
        painter.drawLines(lines_);
        if (item.clipped) painter.setClipping(false);
        break;
      case telvaro::PictureItem::Kind::kText:
        painter.setPen(ColourOf(item.colour));
        painter.drawStaticText(item.at.x, item.at.y, Text(item.text));
        break;
    }
  }
}

// Labels come back every second: laid out once, drawn from the cache.
const QStaticText& TrendPlot::Text(const std::string& text) {
  auto it = texts_.find(text);
  if (it == texts_.end()) {
    constexpr std::size_t kKept = 256;
    if (texts_.size() >= kKept) texts_.clear();
    QStaticText laidOut(QString::fromStdString(text));
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.prepare(QTransform(), font());
    it = texts_.emplace(text, std::move(laidOut)).first;
  }
  return it->second;
}
