#include "ui/FormLayout.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

#include "platform/Fonts.h"
#include "platform/TApplication.h"
#include "ui/TelvaroIcon.h"

void SetUpForm(QWidget* form, const char* objectName, QSize clientSize, Qt::WindowType kind) {
  form->setObjectName(QString::fromLatin1(objectName));
  form->setWindowFlags(kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                       Qt::WindowCloseButtonHint);
  form->setFixedSize(clientSize);
  form->setFont(FormFont());
  // The taskbar shows the application's title and icon; the caption stays the form's own.
  // Every other window of the program, message boxes included, shows the icon too.
  QApplication::setWindowIcon(TelvaroIcon());
  form->setWindowIcon(TelvaroIcon());
  if (const TApplication* application = TApplication::Instance()) {
    form->setWindowIconText(application->Title());
  }
}

void GrowToCaption(QLabel* label, QSize designed) {
  const QFontMetrics metrics = label->fontMetrics();
  label->resize(std::max(metrics.horizontalAdvance(label->text()), designed.width()),
                std::max(metrics.height(), designed.height()));
}

QLabel* PlaceLabel(QWidget* form, const char* objectName, const QString& caption, QRect geometry) {
  auto* label = Place(new QLabel(caption, form), objectName, geometry);
  GrowToCaption(label, geometry.size());
  return label;
}

void SetFieldText(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  edit->home(false);
}
