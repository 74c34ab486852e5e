#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

// What the three forms share: a fixed client area at 96 dpi, the form font, the
// program icon and a title bar with the system menu, minimize and close only, and
// a frame that the window manager offers neither to resize nor to maximize.
void SetUpForm(QWidget* form, const char* objectName, QSize clientSize, Qt::WindowType kind);

// Names a control and puts it where the form's design has it.
template <class Control>
Control* Place(Control* control, const char* objectName, QRect geometry) {
  control->setObjectName(QString::fromLatin1(objectName));
  control->setGeometry(geometry);
  return control;
}

// Labels size themselves to their captions. The designed size stays where the
// caption fits in it: the stand-in face is a pixel or two wider than the
// designed one here and there, and a pixel taller.
void GrowToCaption(QLabel* label, QSize designed);

// A label at its designed place, grown to its caption.
QLabel* PlaceLabel(QWidget* form, const char* objectName, const QString& caption, QRect geometry);

// Sets a single-line field's text. The field shows it from its first character,
// as the original platform's edits did, where Qt would scroll to its end.
void SetFieldText(QLineEdit* edit, const QString& text);
