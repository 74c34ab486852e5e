#include "qt/TSpinEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringView>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <optional>

namespace {

using namespace std::chrono_literals;

// Windows spin buttons start repeating after 400 ms, then every 100 ms.
constexpr std::chrono::milliseconds kRepeatDelay = 400ms;
constexpr std::chrono::milliseconds kRepeatInterval = 100ms;
constexpr int kButtonWidth = 15;

int DigitValue(QChar c, int base) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (base == 16 && u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (base == 16 && u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

// Blanks, then a signed decimal number or a hexadecimal one after "$", "x",
// "X", "0x" or "0X"; nothing may follow. Hexadecimal is a 32-bit pattern, so
// "$FFFFFFFF" is -1; more bits, or decimal outside 32-bit signed, is no number.
std::optional<int> ParseInteger(QStringView text) {
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n && text[i] == u' ') ++i;
  bool negative = false;
  int base = 10;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  } else if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i == n) return std::nullopt;
  const std::uint64_t limit = base == 16 ? std::uint64_t{UINT32_MAX}
                              : negative ? std::uint64_t{INT_MAX} + 1
                                         : std::uint64_t{INT_MAX};
  std::uint64_t magnitude = 0;
  for (; i < n; ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (magnitude > limit) return std::nullopt;
  }
  if (base == 16) return static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
  const auto signedMagnitude = static_cast<std::int64_t>(magnitude);
  return static_cast<int>(negative ? -signedMagnitude : signedMagnitude);
}

// Equal bounds mean no limit.
std::int64_t CheckValue(std::int64_t value, int min, int max) {
  if (min == max) return value;
  if (value < min) return min;
  if (value > max) return max;
  return value;
}

}  // namespace

TSpinEdit::TSpinEdit(QWidget* parent)
    : QWidget(parent),
      editor_(new QLineEdit(this)),
      up_(new QToolButton(this)),
      down_(new QToolButton(this)) {
  OnBeep = [] { QApplication::beep(); };
  editor_->setText(QStringLiteral("0"));
  editor_->setTextMargins(0, 0, kButtonWidth, 0);
  editor_->installEventFilter(this);
  setFocusProxy(editor_);
  // A click on a spin button then puts the focus in its field, as on Windows.
  setFocusPolicy(editor_->focusPolicy());

  for (QToolButton* button : {up_, down_}) {
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(static_cast<int>(kRepeatDelay.count()));
    button->setAutoRepeatInterval(static_cast<int>(kRepeatInterval.count()));
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  // A held button emits pressed at the press and again at every repeat; the
  // release adds no step of its own.
  connect(up_, &QToolButton::pressed, this, [this] { Step(1); });
  connect(down_, &QToolButton::pressed, this, [this] { Step(-1); });
  LayOut();
}

int TSpinEdit::Value() const {
  return ParseInteger(editor_->text()).value_or(min_);
}

void TSpinEdit::SetValue(int value) {
  editor_->setText(QString::number(CheckValue(value, min_, max_)));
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
    // A context menu or another window taking over leaves the field's focus in place.
    const Qt::FocusReason reason = static_cast<const QFocusEvent*>(event)->reason();
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) ClampOnExit();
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
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return true;
  if (u == u'+' || u == u'-') return true;
  if (QString(c) == locale().decimalPoint()) return true;
  return (u < 0x20 && u != u'\r') || u == 0x7f;
}

void TSpinEdit::Step(int delta) {
  const std::int64_t next = CheckValue(std::int64_t{Value()} + delta, min_, max_);
  SetValue(static_cast<int>(std::clamp<std::int64_t>(next, INT_MIN, INT_MAX)));
}

void TSpinEdit::ClampOnExit() {
  const int value = Value();
  if (CheckValue(value, min_, max_) != value) SetValue(value);
}

void TSpinEdit::LayOut() {
  editor_->setGeometry(rect());
  const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, editor_);
  const QRect inner = rect().adjusted(frame, frame, -frame, -frame);
  const int left = inner.right() + 1 - kButtonWidth;
  const int upHeight = inner.height() / 2;
  up_->setGeometry(left, inner.top(), kButtonWidth, upHeight);
  down_->setGeometry(left, inner.top() + upHeight, kButtonWidth, inner.height() - upHeight);
}
