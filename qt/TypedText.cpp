#include "qt/TypedText.h"

#include <QKeyEvent>

QString TypedText(const QKeyEvent& event) {
  const Qt::KeyboardModifiers mods = event.modifiers();
  const bool ctrl = mods.testFlag(Qt::ControlModifier);
  const bool alt = mods.testFlag(Qt::AltModifier);
  // Alt combinations go to menus; Ctrl+Alt is AltGr, which types.
  if (alt && !ctrl) return {};
  const int key = event.key();
  switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
      return {};
    case Qt::Key_Backspace:
      return QString(QChar(ctrl ? 0x7F : 0x08));
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return QString(QChar(ctrl ? 0x0A : 0x0D));
    case Qt::Key_Escape:
      return QString(QChar(0x1B));
    default:
      break;
  }
  if (ctrl && !alt && key >= Qt::Key_A && key <= Qt::Key_Z) {
    return QString(QChar(key - Qt::Key_A + 1));
  }
  return event.text();
}
