#include "qt/TModalForm.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>

#include "qt/FormLayout.h"
#include "qt/WindowFrame.h"

TModalForm::TModalForm(QWidget* parent, const telvaro::FormDesign& design,
                       const QString& applicationTitle)
    : QDialog(parent) {
  SetUpForm(this, design, Qt::Dialog, applicationTitle);
  setSizeGripEnabled(false);
}

void TModalForm::ShowModal() {
  if (!shown_) {
    shown_ = true;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
      // The whole window is centred, frame included: some platforms know the frame
      // before the first showing, an X11 window manager tells it when asked.
      winId();
      const QRect outer = frameGeometry();
      const QRect inner = geometry();
      QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                     outer.right() - inner.right(), outer.bottom() - inner.bottom());
      if (frame.isNull()) {
        OfferFixedFrame(this);
        frame = ExpectedFrameMargins(this);
      }
      const QRect centred = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                                size().grownBy(frame), screen->availableGeometry());
      // An explicit position also stops QDialog from centring over the parent on every showing.
      setGeometry(QRect(centred.topLeft() + QPoint(frame.left(), frame.top()), size()));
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
