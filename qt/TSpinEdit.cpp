#include "qt/TSpinEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringView>
#include <QStyle>
#include <QToolButton>
#include <string>

namespace {

std::string Utf8(const QString& text) {
  return text.toStdString();
}

// Tab, a click, a label's shortcut or the program itself take the focus to another control
// of the form; the window system, a popup and a menu bar leave the form where it is.
telvaro::FocusMove MoveOf(Qt::FocusReason reason) {
  switch (reason) {
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
      return telvaro::FocusMove::kOutOfWindow;
    default:
      return telvaro::FocusMove::kWithinForm;
  }
}

}  // namespace

TSpinEdit::TSpinEdit(QWidget* parent)
    : QWidget(parent),
      editor_(new QLineEdit(this)),
      up_(new QToolButton(this)),
      down_(new QToolButton(this)) {
  OnBeep = [] { QApplication::beep(); };
  editor_->setText(QStringLiteral("0"));
  editor_->setTextMargins(0, 0, telvaro::kSpinButtonWidth, 0);
  editor_->installEventFilter(this);
  setFocusProxy(editor_);
  // A click on a spin button then puts the focus in its field.
  setFocusPolicy(editor_->focusPolicy());

  for (QToolButton* button : {up_, down_}) {
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(static_cast<int>(telvaro::kSpinRepeatDelay.count()));
    button->setAutoRepeatInterval(static_cast<int>(telvaro::kSpinRepeatInterval.count()));
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  // A held button emits pressed at the press and again at every repeat; the
  // release adds no step of its own.
  connect(up_, &QToolButton::pressed, this, [this] { Step(1); });
  connect(down_, &QToolButton::pressed, this, [this] { Step(-1); });
  LayOut();
}

void TSpinEdit::SetMinValue(int value) {
  rules_ = telvaro::SpinField(value, rules_.Max());
}

void TSpinEdit::SetMaxValue(int value) {
  rules_ = telvaro::SpinField(rules_.Min(), value);
}

int TSpinEdit::Value() const {
  return rules_.ValueOf(Utf8(editor_->text()));
}

void TSpinEdit::SetValue(int value) {
  editor_->setText(QString::fromStdString(rules_.TextOf(value)));
}

QString TSpinEdit::Text() const {
  return editor_->text();
}

void TSpinEdit::SetText(const QString& text) {
  editor_->setText(text);
}

bool TSpinEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched != editor_) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
      Step(key->key() == Qt::Key_Up ? 1 : -1);
      return true;
    }
    if (DropsKey(*key)) {
      if (OnBeep) OnBeep();
      return true;
    }
  } else if (event->type() == QEvent::InputMethod) {
    // The preedit stays as the input method shows it; only the committed text is filtered.
    if (DropsFromCommit(*static_cast<QInputMethodEvent*>(event)) && OnBeep) OnBeep();
  } else if (event->type() == QEvent::FocusOut) {
    ClampOnExit(MoveOf(static_cast<const QFocusEvent*>(event)->reason()));
  }
  return QWidget::eventFilter(watched, event);
}

void TSpinEdit::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

bool TSpinEdit::DropsKey(const QKeyEvent& key) const {
  // Enter must reach neither the editor nor the dialog's buttons.
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) return true;
  const QString text = key.text();
  for (const QChar c : text) {
    if (!IsAcceptedChar(c)) return true;
  }
  return false;
}

bool TSpinEdit::DropsFromCommit(QInputMethodEvent& event) const {
  const QString commit = event.commitString();
  QString kept;
  kept.reserve(commit.size());
  for (const QChar c : commit) {
    if (IsAcceptedChar(c)) kept.append(c);
  }
  if (kept.size() == commit.size()) return false;
  event.setCommitString(kept, event.replacementStart(), event.replacementLength());
  return true;
}

bool TSpinEdit::IsAcceptedChar(QChar c) const {
  const QString separator = locale().decimalPoint();
  return telvaro::SpinField::Takes(c.unicode(), separator.size() == 1 ? separator[0].unicode() : 0);
}

void TSpinEdit::Step(int delta) {
  editor_->setText(QString::fromStdString(rules_.Stepped(Utf8(editor_->text()), delta)));
}

void TSpinEdit::ClampOnExit(telvaro::FocusMove move) {
  if (const auto text = rules_.TextOnLeaving(Utf8(editor_->text()), move)) {
    editor_->setText(QString::fromStdString(*text));
  }
}

void TSpinEdit::LayOut() {
  editor_->setGeometry(rect());
  const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, editor_);
  const QRect inner = rect().adjusted(frame, frame, -frame, -frame);
  const int left = inner.right() + 1 - telvaro::kSpinButtonWidth;
  const int upHeight = inner.height() / 2;
  up_->setGeometry(left, inner.top(), telvaro::kSpinButtonWidth, upHeight);
  down_->setGeometry(left, inner.top() + upHeight, telvaro::kSpinButtonWidth,
                     inner.height() - upHeight);
}
