#include "qt/Shell.h"

#include <QDesktopServices>
#include <QUrl>

void ShellOpen(QWidget* /*owner*/, const QString& address) {
  // As with the shell call it stands in for, a failure to open is not reported.
  QDesktopServices::openUrl(QUrl(address));
}
