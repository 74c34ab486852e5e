#include "qt/FormLayout.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

#include "qt/Fonts.h"
#include "qt/TButton.h"
#include "qt/TSpinEdit.h"
#include "qt/TelvaroIcon.h"
#include "qt/WindowFrame.h"

namespace {

// Hands the window manager the fixed frame whenever the form is about to be mapped.
class FixedFrame final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched == parent()) {
      OfferFixedFrame(static_cast<QWidget*>(watched));
    }
    return false;
  }
};

}  // namespace

void SetUpForm(QWidget* form, const telvaro::FormDesign& design, Qt::WindowType kind,
               const QString& applicationTitle) {
  form->setObjectName(
      QString::fromUtf8(design.name.data(), static_cast<qsizetype>(design.name.size())));
  form->setWindowFlags(kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                       Qt::WindowCloseButtonHint);
  form->setFixedSize(design.clientWidth, design.clientHeight);
  form->installEventFilter(new FixedFrame(form));
  form->setFont(FormFont());
  form->setWindowTitle(QString::fromStdString(telvaro::DesignedText(design.caption)));
  // The taskbar shows the application's title and icon; the caption stays the form's own.
  // Every other window of the program, message boxes included, shows the icon too.
  QApplication::setWindowIcon(TelvaroIcon());
  form->setWindowIcon(TelvaroIcon());
  form->setWindowIconText(applicationTitle);
}

QRect DesignedRect(const telvaro::DesignRect& rect) {
  return {rect.left, rect.top, rect.width, rect.height};
}

QString DesignedCaption(const telvaro::ControlDesign& design) {
  return design.text ? QString::fromStdString(telvaro::DesignedText(*design.text)) : QString();
}

void GrowToCaption(QLabel* label, QSize designed) {
  const QFontMetrics metrics = label->fontMetrics();
  const telvaro::DesignRect place =
      telvaro::LabelRect({0, 0, designed.width(), designed.height()},
                         metrics.horizontalAdvance(label->text()), metrics.height());
  label->resize(place.width, place.height);
}

QLabel* PlaceLabel(QWidget* form, const telvaro::ControlDesign& design) {
  auto* label = Place(new QLabel(DesignedCaption(design), form), design);
  GrowToCaption(label, DesignedRect(design.rect).size());
  return label;
}

FormControls::FormControls(QWidget* form, const telvaro::FormDesign& design) {
  using Kind = telvaro::ControlKind;
  for (const telvaro::ControlDesign& control : design.controls) {
    QWidget* widget = nullptr;
    switch (control.kind) {
      case Kind::kLabel:
        widget = PlaceLabel(form, control);
        break;
      case Kind::kEdit:
        widget = Place(new QLineEdit(DesignedCaption(control), form), control);
        break;
      case Kind::kSpinEdit: {
        auto* spin = Place(new TSpinEdit(form), control);
        spin->SetMinValue(control.min);
        spin->SetMaxValue(control.max);
        spin->SetValue(control.value);
        widget = spin;
        break;
      }
      case Kind::kComboBox:
        widget = Place(new QComboBox(form), control);
        break;
      case Kind::kButton:
        widget = Place(new TButton(DesignedCaption(control), form), control);
        break;
      case Kind::kImage:
        widget = Place(new QLabel(form), control);
        break;
    }
    controls_.emplace_back(control.name, widget);
  }
  const std::vector<const telvaro::ControlDesign*> order = design.TabOrder();
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    QWidget::setTabOrder(Find(order[i]->name), Find(order[i + 1]->name));
  }
}

QWidget* FormControls::Find(std::string_view name) const {
  for (const auto& [controlName, widget] : controls_) {
    if (controlName == name) return widget;
  }
  return nullptr;
}

void SetFieldText(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  edit->home(false);
}
