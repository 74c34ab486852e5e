#include "ui/TModalForm.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>

#include "ui/FormLayout.h"

TModalForm::TModalForm(QWidget* parent, const char* objectName, QSize clientSize)
    : QDialog(parent) {
  SetUpForm(this, objectName, clientSize, Qt::Dialog);
  setSizeGripEnabled(false);
}

void TModalForm::ShowModal() {
  if (!shown_) {
    shown_ = true;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
      // Where the platform tells frame sizes before showing, the frame is centred exactly.
      winId();
      // An explicit move also stops QDialog from centring over the parent on every showing.
      move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frameGeometry().size(),
                               screen->availableGeometry())
               .topLeft());
    }
    FirstShowing();
  }
  exec();
}

void TModalForm::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // QDialog would reject on Escape and press its default button on Enter.
      event->ignore();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}
