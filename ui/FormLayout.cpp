#include "ui/FormLayout.h"

#include <QFontMetrics>
#include <algorithm>

#include "platform/Fonts.h"
#include "ui/TelvaroIcon.h"

void SetUpForm(QWidget* form, const char* objectName, QSize clientSize, Qt::WindowType kind) {
  form->setObjectName(QString::fromLatin1(objectName));
  form->setWindowFlags(kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                       Qt::WindowCloseButtonHint);
  form->setFixedSize(clientSize);
  form->setFont(FormFont());
  form->setWindowIcon(TelvaroIcon());
}

void FitWidthToText(QWidget* label, const QString& text) {
  const int width = QFontMetrics(label->font()).horizontalAdvance(text);
  label->resize(std::max(width, 1), label->height());
}
