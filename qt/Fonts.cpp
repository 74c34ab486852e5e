#include "qt/Fonts.h"

#include <QFontDatabase>
#include <QStringList>

#include "present/Forms.h"

namespace {

constexpr int kFormFontPixels = 12;
// Same advance widths as the designed face, so laid-out captions fit.
const char* const kMetricTwin = "IPAPGothic";

void InstallSubstitutes() {
  const QString designed = FormFontFamily();
  if (QFontDatabase::hasFamily(designed)) return;
  // Left alone, the lookup lands on a Latin default that has no kana, and the
  // per-glyph fallback then mixes faces and widths.
  QStringList substitutes;
  if (QFontDatabase::hasFamily(QString::fromLatin1(kMetricTwin))) {
    substitutes << QString::fromLatin1(kMetricTwin);
  }
  for (const QString& family : QFontDatabase::families(QFontDatabase::Japanese)) {
    if (!substitutes.contains(family)) substitutes << family;
  }
  QFont::insertSubstitutions(designed, substitutes);
}

}  // namespace

QString FormFontFamily() {
  return QString::fromUtf8(telvaro::kFormFontFace);
}

QFont FormFont() {
  static const bool substituted = (InstallSubstitutes(), true);
  (void)substituted;
  QFont font(FormFontFamily());
  font.setPixelSize(kFormFontPixels);
  return font;
}
