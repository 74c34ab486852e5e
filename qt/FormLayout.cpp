#include "qt/FormLayout.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

#include "qt/Fonts.h"
#include "qt/TApplication.h"
#include "qt/WindowFrame.h"
#include "qt/TelvaroIcon.h"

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

void SetUpForm(QWidget* form, const char* objectName, QSize clientSize, Qt::WindowType kind) {
  form->setObjectName(QString::fromLatin1(objectName));
  form->setWindowFlags(kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                       Qt::WindowCloseButtonHint);
  form->setFixedSize(clientSize);
  form->installEventFilter(new FixedFrame(form));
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
