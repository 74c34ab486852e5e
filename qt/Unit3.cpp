#include "qt/Unit3.h"

#include <QLabel>
#include <QMouseEvent>

#include "qt/FormLayout.h"
#include "qt/TButton.h"
#include "qt/TelvaroIcon.h"

TForm3::TForm3(const QString& applicationTitle, QWidget* parent)
    : TModalForm(parent, telvaro::Form3Design(), applicationTitle) {
  const FormControls controls(this, telvaro::Form3Design());
  Image1 = controls.Get<QLabel>("Image1");
  Label2 = controls.Get<QLabel>("Label2");
  Label1 = controls.Get<QLabel>("Label1");
  Label3 = controls.Get<QLabel>("Label3");
  Button1 = controls.Get<TButton>("Button1");
  Image1->setPixmap(TelvaroIcon());
  Label3->setCursor(Qt::PointingHandCursor);
  Label3->installEventFilter(this);
  connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
}

void TForm3::SetVersionText(const QString& text) {
  Label2->setText(text);
  GrowToCaption(Label2, {0, 0});
}

void TForm3::Button1Click() {
  accept();
}

void TForm3::Label3Click() {
  // The address opened is the text the label shows.
  if (opener_) opener_(this, Label3->text());
}

void TForm3::FirstShowing() {
  Button1->setFocus(Qt::TabFocusReason);
}

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Label3 && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // A click is a press and a release of the left button over the label.
    if (mouse->button() == Qt::LeftButton && Label3->rect().contains(mouse->position().toPoint())) {
      Label3Click();
      return true;
    }
  }
  return TModalForm::eventFilter(watched, event);
}
