#include "qt/Unit3.h"

#include <QLabel>
#include <QMouseEvent>

#include "qt/TApplication.h"
#include "qt/FormLayout.h"
#include "qt/TButton.h"
#include "qt/TelvaroIcon.h"

namespace {

constexpr QSize kClientSize{247, 154};

}  // namespace

// A reserved example domain until the maker has a real page.
const QString TForm3::kMakerAddress = QStringLiteral("https://example.com/telvaro/");

TForm3::TForm3(TApplication& errors, QWidget* parent)
    : TModalForm(parent, "Form3", kClientSize),
      Image1(Place(new QLabel(this), "Image1", {12, 20, 32, 32})),
      Label2(PlaceLabel(this, "Label2", QStringLiteral("Label2"), {73, 29, 33, 12})),
      Label1(PlaceLabel(this, "Label1", QStringLiteral("Copyright 2004 Telvaro developers"),
                        {38, 74, 179, 12})),
      Label3(PlaceLabel(this, "Label3", kMakerAddress, {37, 92, 185, 12})),
      Button1(Place(new TButton(QStringLiteral("OK"), this), "Button1", {160, 120, 75, 25})),
      errors_(errors) {
  setWindowTitle(QStringLiteral("Version"));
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
  errors_.Guard([this] {
    if (opener_) opener_(this, kMakerAddress);
  });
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
