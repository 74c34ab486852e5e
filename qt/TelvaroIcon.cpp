#include "qt/TelvaroIcon.h"

#include <QImage>

#include "present/Icon.h"

QPixmap TelvaroIcon() {
  QImage image(telvaro::kIconSize, telvaro::kIconSize, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  const auto& palette = telvaro::IconPalette();
  for (int y = 0; y < telvaro::kIconSize; ++y) {
    for (int x = 0; x < telvaro::kIconSize; ++x) {
      if (const std::optional<int> index = telvaro::IconPixel(x, y)) {
        const telvaro::IconColour& colour = palette[static_cast<std::size_t>(*index)];
        image.setPixel(x, y, qRgb(colour.red, colour.green, colour.blue));
      }
    }
  }
  return QPixmap::fromImage(image);
}
