#include "qt/Fonts.h"

#include <QFontDatabase>
#include <QStringList>

#include "present/Forms.h"

namespace {

constexpr int kFormFontPixels = 12;
// Same advance widths as the designed face, so laid-out captions fit.
const char* const kMetricTwin = "IPAPGothic";

// The face the designed one stands for on this machine, found once. Asking for a face
// that is missing costs a search for fallback faces for every script of every caption
// (a fifth of the start-up here); the face that would stand in anyway is asked for
// directly instead.
QString InstalledFace() {
  const QString designed = FormFontFamily();
  if (QFontDatabase::hasFamily(designed)) return designed;
  if (QFontDatabase::hasFamily(QString::fromLatin1(kMetricTwin))) {
    return QString::fromLatin1(kMetricTwin);
  }
  // Left to the lookup, it lands on a Latin default that has no kana, and the per-glyph
  // fallback then mixes faces and widths.
  const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
  return japanese.isEmpty() ? designed : japanese.front();
}

}  // namespace

QString FormFontFamily() {
  return QString::fromUtf8(telvaro::kFormFontFace);
}

QFont FormFont() {
  static const QString face = InstalledFace();
  QFont font(face);
  font.setPixelSize(kFormFontPixels);
  return font;
}
