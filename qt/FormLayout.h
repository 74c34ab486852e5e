#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <string_view>
#include <utility>
#include <vector>

#include "present/Forms.h"

class QLabel;
class QLineEdit;

// What the three forms share: their design's client area at 96 dpi, the form font, the
// program icon and a title bar with the system menu, minimize and close only, and a frame
// that the window manager offers neither to resize nor to maximize. The taskbar shows the
// application's title.
void SetUpForm(QWidget* form, const telvaro::FormDesign& design, Qt::WindowType kind,
               const QString& applicationTitle);

QRect DesignedRect(const telvaro::DesignRect& rect);

// Names a control and puts it where the form's design has it.
template <class Control>
Control* Place(Control* control, const telvaro::ControlDesign& design) {
  control->setObjectName(
      QString::fromUtf8(design.name.data(), static_cast<qsizetype>(design.name.size())));
  control->setGeometry(DesignedRect(design.rect));
  control->setVisible(design.visible);
  return control;
}

// A control's designed text.
QString DesignedCaption(const telvaro::ControlDesign& design);

// Labels size themselves to their captions (telvaro::LabelRect).
void GrowToCaption(QLabel* label, QSize designed);

// The design's label at its place, grown to its caption.
QLabel* PlaceLabel(QWidget* form, const telvaro::ControlDesign& design);

// Every control of a design, made with its kind's widget at its designed place, with its
// designed text, in the design's tab order; found by designed name.
class FormControls {
 public:
  FormControls(QWidget* form, const telvaro::FormDesign& design);

  template <class Control>
  Control* Get(std::string_view name) const {
    return static_cast<Control*>(Find(name));
  }

 private:
  QWidget* Find(std::string_view name) const;

  std::vector<std::pair<std::string_view, QWidget*>> controls_;
};

// Sets a single-line field's text. The field shows it from its first character, where Qt
// would scroll to its end.
void SetFieldText(QLineEdit* edit, const QString& text);
