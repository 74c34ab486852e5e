#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

// What the three forms share: a fixed client area at 96 dpi, the form font, the
// program icon and a title bar with the system menu, minimize and close only.
void SetUpForm(QWidget* form, const char* objectName, QSize clientSize, Qt::WindowType kind);

// Names a control and puts it where the form's design has it.
template <class Control>
Control* Place(Control* control, const char* objectName, QRect geometry) {
  control->setObjectName(QString::fromLatin1(objectName));
  control->setGeometry(geometry);
  return control;
}

// A label whose design lets it grow with its caption: the width follows the text.
void FitWidthToText(QWidget* label, const QString& text);
