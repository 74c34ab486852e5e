/*
 * Widget tests of TSpinEdit, a number field built from a QLineEdit editor, which is its focus
 * proxy, and up and down QToolButtons inside it. Field places one in a shown dialog with a range
 * and counts OnBeep calls, while data tables feed most tests through QFETCH. The tests cover
 * clamping to the range on focus-out, depending on the focus reason. They also cover the filter on
 * typed keys and input-method text with its beeps, stepping by buttons and arrow keys, auto-repeat
 * timing and the layout. Rows with equal bounds show neither clamping nor a stop at a bound.
 */
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <memory>

#include "qt/TSpinEdit.h"
#include "tests/support/UiTestSupport.h"

namespace {

// Selects which control stepping drives; stored as int in the data table and switched on in
// stepping.
enum Action { kUpButton, kDownButton, kUpKey, kDownKey };

// A shown field as the settings dialog places it, counting its beeps.
struct Field {
  // window is declared before spin, so it exists when its address is taken here, and deleting it
  // deletes spin. Showing it lets real clicks and focus changes reach the field.
  Field(int min, int max) : spin(new TSpinEdit(&window)) {
    spin->SetMinValue(min);
    spin->SetMaxValue(max);
    // The callback holds this, so beeps counts on this Field object.
    spin->OnBeep = [this] { ++beeps; };
    spin->setGeometry(88, 44, 141, 21);
    window.resize(325, 258);
    window.show();
  }
  QDialog window;
  TSpinEdit* spin;
  int beeps = 0;
};

// The reasons of the focus-outs a widget was sent.
class FocusOuts final : public QObject {
 public:
  explicit FocusOuts(QWidget* widget) { widget->installEventFilter(this); }
  // Returns false so the editor still handles every event, focus-outs included.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FocusOut) {
      reasons.push_back(static_cast<QFocusEvent*>(event)->reason());
    }
    return false;
  }
  std::vector<Qt::FocusReason> reasons;
};

}  // namespace

// The field's rules are tested in tests/present; here, the widget that follows them.
class TSpinEditTest : public QObject {
  Q_OBJECT
 private slots:
  void focusOutClamps_data();
  void focusOutClamps();
  void focusMovesThroughTheField();
  void leavingTheWindowKeepsTheText();
  void typingFilter_data();
  void typingFilter();
  void inputMethodFilter_data();
  void inputMethodFilter();
  void inputMethodPreeditPasses();
  void stepping_data();
  void stepping();
  void buttonsRepeat_data();
  void buttonsRepeat();
  void heldButtonKeepsStepping();
  void buttonStepsOnPress_data();
  void buttonStepsOnPress();
  void buttonsSitInsideTheEditor();
};

void TSpinEditTest::focusOutClamps_data() {
  QTest::addColumn<int>("min");
  QTest::addColumn<int>("max");
  QTest::addColumn<QString>("text");
  QTest::addColumn<Qt::FocusReason>("reason");
  QTest::addColumn<QString>("after");
  QTest::newRow("above") << 0 << 65535 << "70000" << Qt::TabFocusReason << "65535";
  // Hex text clamps too: "$FFFFF" is 1048575, above 65535.
  QTest::newRow("above, hex") << 0 << 65535 << "$FFFFF" << Qt::MouseFocusReason << "65535";
  QTest::newRow("below") << 1 << 9999 << "-5" << Qt::TabFocusReason << "1";
  // "$FFFFFFFF" reads as -1 in 32 bits, below min 0, so it becomes "0".
  QTest::newRow("below, hex") << 0 << 65535 << "$FFFFFFFF" << Qt::TabFocusReason << "0";
  QTest::newRow("zero below") << 100 << 5000 << "0" << Qt::OtherFocusReason << "100";
  QTest::newRow("negative range") << -10 << -5 << "0" << Qt::TabFocusReason << "-5";
  QTest::newRow("in range keeps its text")
      << 0 << 65535 << " 0x10" << Qt::TabFocusReason << " 0x10";
  // Text that doesn't read as a number, or no text, is left as it is.
  QTest::newRow("garbage unchanged") << 1 << 9999 << "abc" << Qt::TabFocusReason << "abc";
  QTest::newRow("empty unchanged") << 1 << 9999 << "" << Qt::TabFocusReason << "";
  // min and max both 0 impose no range, so -70000 stays.
  QTest::newRow("no limit") << 0 << 0 << "-70000" << Qt::TabFocusReason << "-70000";
  QTest::newRow("backtab") << 0 << 65535 << "70000" << Qt::BacktabFocusReason << "65535";
  QTest::newRow("label's shortcut") << 0 << 65535 << "70000" << Qt::ShortcutFocusReason << "65535";
  // The focus stays in the field while its context menu, a menu or another window is up.
  QTest::newRow("context menu") << 0 << 65535 << "70000" << Qt::PopupFocusReason << "70000";
  QTest::newRow("other window") << 0 << 65535 << "70000" << Qt::ActiveWindowFocusReason << "70000";
  QTest::newRow("menu bar") << 0 << 65535 << "70000" << Qt::MenuBarFocusReason << "70000";
}

void TSpinEditTest::focusOutClamps() {
  QFETCH(int, min);
  QFETCH(int, max);
  QFETCH(QString, text);
  QFETCH(Qt::FocusReason, reason);
  QFETCH(QString, after);
  TSpinEdit spin;
  spin.SetMinValue(min);
  spin.SetMaxValue(max);
  spin.SetText(text);
  // No window is shown: a synthetic focus-out sent straight to the editor is enough, and only its
  // reason decides.
  QFocusEvent focusOut(QEvent::FocusOut, reason);
  QCoreApplication::sendEvent(spin.Editor(), &focusOut);
  QCOMPARE(spin.Text(), after);
}

// Real focus changes: Tab passes through the editor as the field's focus
// proxy, and pressing a spin button pulls the focus into its own field.
void TSpinEditTest::focusMovesThroughTheField() {
  QWidget window;
  auto* port = new TSpinEdit(&window);
  auto* interval = new TSpinEdit(&window);
  port->SetMaxValue(65535);
  interval->SetMaxValue(60);
  port->setGeometry(0, 0, 141, 21);
  interval->setGeometry(0, 30, 141, 21);
  QWidget::setTabOrder(port, interval);
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));

  port->setFocus(Qt::OtherFocusReason);
  QTRY_VERIFY(port->Editor()->hasFocus());
  QVERIFY(port->hasFocus());
  port->SetText(QStringLiteral("70000"));
  // Tab leaves port with TabFocusReason, which clamps 70000 to 65535 as the focus reaches
  // interval.
  QTest::keyClick(port->Editor(), Qt::Key_Tab);
  QTRY_VERIFY(interval->Editor()->hasFocus());
  QCOMPARE(port->Text(), QStringLiteral("65535"));

  interval->SetText(QStringLiteral("99"));
  // The button takes no focus itself, yet the click moves the focus into port's editor; interval
  // loses it and clamps 99 to 60, while port, already at 65535, can't step further.
  QTest::mouseClick(port->UpButton(), Qt::LeftButton);
  QTRY_VERIFY(port->Editor()->hasFocus());
  QCOMPARE(interval->Text(), QStringLiteral("60"));
  QCOMPARE(port->Text(), QStringLiteral("65535"));
}

// As the window system and the toolkit move the focus: another window or a popup keeps the
// text, and the next move within the form clamps it.
void TSpinEditTest::leavingTheWindowKeepsTheText() {
  QWidget window;
  auto* port = new TSpinEdit(&window);
  auto* ok = new QPushButton(QStringLiteral("OK"), &window);
  port->SetMaxValue(65535);
  port->setGeometry(0, 0, 141, 21);
  ok->setGeometry(0, 30, 75, 25);
  window.show();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  port->setFocus(Qt::OtherFocusReason);
  QTRY_VERIFY(port->Editor()->hasFocus());
  port->SetText(QStringLiteral("70000"));
  // Installed only after the editor has focus, so reasons records just the moves that follow.
  FocusOuts outs(port->Editor());

  QWidget other;
  other.setGeometry(400, 0, 100, 100);
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  // Exactly one focus-out, with ActiveWindowFocusReason, and the text is kept.
  QCOMPARE(outs.reasons, std::vector{Qt::ActiveWindowFocusReason});
  QCOMPARE(port->Text(), QStringLiteral("70000"));

  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QTRY_VERIFY(port->Editor()->hasFocus());
  QMenu menu;
  menu.addAction(QStringLiteral("Undo"));
  // The popup takes the focus with PopupFocusReason, which also keeps the text.
  menu.popup(window.mapToGlobal(QPoint(10, 10)));
  QTRY_VERIFY(QApplication::activePopupWidget() == &menu);
  QCOMPARE(outs.reasons.back(), Qt::PopupFocusReason);
  QCOMPARE(port->Text(), QStringLiteral("70000"));
  menu.close();
  QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);

  // Clicking the push button moves the focus within the window with MouseFocusReason, and that
  // clamps.
  QTest::mouseClick(ok, Qt::LeftButton);
  QTRY_VERIFY(ok->hasFocus());
  QCOMPARE(outs.reasons.back(), Qt::MouseFocusReason);
  QCOMPARE(port->Text(), QStringLiteral("65535"));
}

void TSpinEditTest::typingFilter_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("control");
  QTest::addColumn<QString>("after");
  QTest::addColumn<int>("beeps");
  // Builds one row; control defaults to false, and the key is stored as int.
  const auto row = [](const char* name, Qt::Key key, const QString& text, const QString& after,
                      int beeps, bool control = false) {
    QTest::newRow(name) << int{key} << text << control << after << beeps;
  };
  // The editor holds "12" with the cursor between the digits.
  row("digit", Qt::Key_3, "3", "132", 0);
  row("plus", Qt::Key_Plus, "+", "1+2", 0);
  row("minus", Qt::Key_Minus, "-", "1-2", 0);
  row("decimal separator", Qt::Key_Period, ".", "1.2", 0);
  // Backspace removes the "1" left of the cursor; Delete removes the "2" right of it, whatever
  // text the event carries.
  row("backspace", Qt::Key_Backspace, "\b", "2", 0);
  row("delete, no text", Qt::Key_Delete, "", "1", 0);
  row("delete, DEL text", Qt::Key_Delete, "\x7f", "1", 0);
  row("home, no text", Qt::Key_Home, "", "12", 0);
  row("escape", Qt::Key_Escape, "\x1b", "12", 0);
  // Ctrl+V pastes the clipboard's "a$ " at the cursor unfiltered, giving "1a$ 2" without a beep.
  row("paste is not filtered", Qt::Key_V, "\x16", "1a$ 2", 0, true);
  // Any other character is dropped with one beep: letters, hex prefixes, separators other than the
  // period, and full-width digits.
  row("letter", Qt::Key_A, "a", "12", 1);
  row("hex prefix x", Qt::Key_X, "x", "12", 1);
  row("dollar", Qt::Key_Dollar, "$", "12", 1);
  row("comma", Qt::Key_Comma, ",", "12", 1);
  row("space", Qt::Key_Space, " ", "12", 1);
  row("fullwidth digit", Qt::Key_unknown, QString::fromUtf8("３"), "12", 1);
  // Return, Ctrl+M and keypad Enter are swallowed with a beep, with or without text.
  row("return", Qt::Key_Return, "\r", "12", 1);
  row("return, no text", Qt::Key_Return, "", "12", 1);
  row("ctrl+m", Qt::Key_M, "\r", "12", 1, true);
  row("keypad enter", Qt::Key_Enter, "\r", "12", 1);
}

void TSpinEditTest::typingFilter() {
  QFETCH(int, key);
  QFETCH(QString, text);
  QFETCH(bool, control);
  QFETCH(QString, after);
  QFETCH(int, beeps);
  Field field(0, 65535);
  auto* ok = new QPushButton(QStringLiteral("OK"), &field.window);
  // A default button and two spies show whether Enter got through to the editor or to the dialog.
  ok->setDefault(true);
  QSignalSpy okClicked(ok, &QPushButton::clicked);
  QSignalSpy returnPressed(field.spin->Editor(), &QLineEdit::returnPressed);
  // Set for the paste row; the other rows don't use it.
  QGuiApplication::clipboard()->setText(QStringLiteral("a$ "));
  field.spin->SetText(QStringLiteral("12"));
  field.spin->Editor()->setCursorPosition(1);

  // Key and text are sent separately, so rows such as Delete with and without DEL text test each
  // one on its own.
  QTest::sendKeyEvent(QTest::Click, field.spin->Editor(), static_cast<Qt::Key>(key), text,
                      control ? Qt::ControlModifier : Qt::NoModifier);
  QCOMPARE(field.spin->Text(), after);
  QCOMPARE(field.beeps, beeps);
  // Enter reaches neither the editor nor the dialog's default button.
  QCOMPARE(returnPressed.count(), 0);
  QCOMPARE(okClicked.count(), 0);
}

void TSpinEditTest::inputMethodFilter_data() {
  QTest::addColumn<QString>("commit");
  // replaceFrom is relative to the cursor and replaceLength counts the replaced characters, as
  // setCommitString takes them.
  QTest::addColumn<int>("replaceFrom");
  QTest::addColumn<int>("replaceLength");
  QTest::addColumn<QString>("after");
  QTest::addColumn<int>("beeps");
  // The editor holds "12" with the cursor between the digits.
  QTest::newRow("digits") << "34" << 0 << 0 << "1342" << 0;
  QTest::newRow("sign and separator") << "-.+" << 0 << 0 << "1-.+2" << 0;
  QTest::newRow("fullwidth digits") << QString::fromUtf8("１２") << 0 << 0 << "12" << 1;
  // Accepted characters are kept and the rest dropped, with one beep per commit however many are
  // dropped.
  QTest::newRow("letter kept out") << "3a4" << 0 << 0 << "1342" << 1;
  QTest::newRow("many dropped, one beep") << "x$ ," << 0 << 0 << "12" << 1;
  QTest::newRow("mixed widths") << QString::fromUtf8("３4") << 0 << 0 << "142" << 1;
  QTest::newRow("enter") << "3\r" << 0 << 0 << "132" << 1;
  QTest::newRow("kana") << QString::fromUtf8("いち") << 0 << 0 << "12" << 1;
  // Replacing the "1" left of the cursor with "9９" keeps the 9 and drops the full-width nine,
  // giving "92".
  QTest::newRow("replacement kept") << QString::fromUtf8("9９") << -1 << 1 << "92" << 1;
}

// Text an input method commits obeys the same rule as typed keys.
void TSpinEditTest::inputMethodFilter() {
  QFETCH(QString, commit);
  QFETCH(int, replaceFrom);
  QFETCH(int, replaceLength);
  QFETCH(QString, after);
  QFETCH(int, beeps);
  Field field(0, 65535);
  field.spin->SetText(QStringLiteral("12"));
  field.spin->Editor()->setCursorPosition(1);

  QInputMethodEvent event;
  event.setCommitString(commit, replaceFrom, replaceLength);
  QCoreApplication::sendEvent(field.spin->Editor(), &event);
  QCOMPARE(field.spin->Text(), after);
  QCOMPARE(field.beeps, beeps);
}

// A Japanese input method composes in a preedit, which the field leaves
// alone, then commits: full-width digits never reach the text.
void TSpinEditTest::inputMethodPreeditPasses() {
  Field field(1, 9999);
  QLineEdit* editor = field.spin->Editor();
  field.spin->SetText(QStringLiteral("5"));
  editor->setCursorPosition(1);
  // The x of the cursor rectangle shows whether preedit text is drawn, without reading the field's
  // text.
  const auto cursorX = [editor] {
    return editor->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
  };
  const int bare = cursorX();

  const QString composed = QString::fromUtf8("１２");
  // The Cursor attribute puts the preedit cursor after both composed characters.
  QInputMethodEvent preedit(
      composed, {{QInputMethodEvent::Cursor, static_cast<int>(composed.size()), 1, QVariant()}});
  QCoreApplication::sendEvent(editor, &preedit);
  QVERIFY2(cursorX() > bare, "the preedit shows after the text");
  QCOMPARE(field.spin->Text(), QStringLiteral("5"));
  QCOMPARE(field.beeps, 0);

  QInputMethodEvent commit;
  commit.setCommitString(composed);
  QCoreApplication::sendEvent(editor, &commit);
  // The committed full-width digits are dropped with one beep; the cursor going back to where it
  // was shows the preedit was cleared.
  QCOMPARE(field.spin->Text(), QStringLiteral("5"));
  QCOMPARE(field.spin->Value(), 5);
  QCOMPARE(field.beeps, 1);
  QCOMPARE(cursorX(), bare);
}

void TSpinEditTest::stepping_data() {
  QTest::addColumn<int>("min");
  QTest::addColumn<int>("max");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("action");
  QTest::addColumn<QString>("after");
  QTest::newRow("up button") << 0 << 60 << "5" << int{kUpButton} << "6";
  QTest::newRow("down button") << 0 << 60 << "5" << int{kDownButton} << "4";
  QTest::newRow("up key") << 0 << 60 << "5" << int{kUpKey} << "6";
  QTest::newRow("down key") << 0 << 60 << "5" << int{kDownKey} << "4";
  QTest::newRow("up at max") << 0 << 60 << "60" << int{kUpButton} << "60";
  QTest::newRow("down at min") << 100 << 5000 << "100" << int{kDownKey} << "100";
  // Stepping from text outside the range ends inside it: "70000" down gives 65535 and "-5" up
  // gives 1.
  QTest::newRow("down from above range") << 0 << 65535 << "70000" << int{kDownButton} << "65535";
  QTest::newRow("up from below range") << 1 << 9999 << "-5" << int{kUpKey} << "1";
  // Unreadable text counts as min 1, so one step up gives 2; "$10" is 16, so it gives 17.
  QTest::newRow("garbage reads as min") << 1 << 9999 << "abc" << int{kUpButton} << "2";
  QTest::newRow("hex text") << 0 << 65535 << "$10" << int{kUpKey} << "17";
  // With no range, "$FFFFFFFF" reads as -1 and one step up gives 0.
  QTest::newRow("no limit hex all ones") << 0 << 0 << "$FFFFFFFF" << int{kUpButton} << "0";
  QTest::newRow("negative range at max") << -10 << -5 << "-5" << int{kUpButton} << "-5";
  QTest::newRow("negative range at min") << -10 << -5 << "-10" << int{kDownKey} << "-10";
  QTest::newRow("no limit below zero") << 0 << 0 << "0" << int{kDownButton} << "-1";
  // Equal bounds also mean no range, so 7 steps up to 8.
  QTest::newRow("no limit with equal bounds") << 7 << 7 << "7" << int{kUpKey} << "8";
  // At INT_MAX and INT_MIN a step leaves the value as it is instead of wrapping.
  QTest::newRow("no limit int max") << 0 << 0 << "2147483647" << int{kUpButton} << "2147483647";
  QTest::newRow("no limit int max key") << 0 << 0 << "2147483647" << int{kUpKey} << "2147483647";
  QTest::newRow("no limit int min") << 0 << 0 << "-2147483648" << int{kDownButton} << "-2147483648";
  QTest::newRow("no limit int min key")
      << 0 << 0 << "-2147483648" << int{kDownKey} << "-2147483648";
}

void TSpinEditTest::stepping() {
  QFETCH(int, min);
  QFETCH(int, max);
  QFETCH(QString, text);
  QFETCH(int, action);
  QFETCH(QString, after);
  Field field(min, max);
  field.spin->SetText(text);
  switch (action) {
    case kUpButton:
      QTest::mouseClick(field.spin->UpButton(), Qt::LeftButton);
      break;
    case kDownButton:
      QTest::mouseClick(field.spin->DownButton(), Qt::LeftButton);
      break;
    case kUpKey:
      QTest::keyClick(field.spin->Editor(), Qt::Key_Up);
      break;
    case kDownKey:
      QTest::keyClick(field.spin->Editor(), Qt::Key_Down);
      break;
  }
  QCOMPARE(field.spin->Text(), after);
  // No row beeps, not even a step held back at a bound.
  QCOMPARE(field.beeps, 0);
}

void TSpinEditTest::buttonsRepeat_data() {
  QTest::addColumn<bool>("up");
  QTest::newRow("up") << true;
  QTest::newRow("down") << false;
}

void TSpinEditTest::buttonsRepeat() {
  QFETCH(bool, up);
  TSpinEdit spin;
  QToolButton* button = up ? spin.UpButton() : spin.DownButton();
  // Auto-repeat starts 400 ms after the press and repeats every 100 ms; NoFocus keeps a click from
  // taking the focus from the editor.
  QVERIFY(button->autoRepeat());
  QCOMPARE(button->autoRepeatDelay(), 400);
  QCOMPARE(button->autoRepeatInterval(), 100);
  QCOMPARE(button->focusPolicy(), Qt::NoFocus);
}

void TSpinEditTest::heldButtonKeepsStepping() {
  Field field(0, 65535);
  field.spin->SetValue(0);
  QToolButton* up = field.spin->UpButton();
  QTest::mousePress(up, Qt::LeftButton);
  // The button stays pressed until the value has stepped at least three times, which takes
  // auto-repeat.
  QTRY_VERIFY_WITH_TIMEOUT(field.spin->Value() >= 3, 5000);
  QTest::mouseRelease(up, Qt::LeftButton);
  const int released = field.spin->Value();
  // 300 ms spans three repeat intervals, so any step after the release would show.
  QTest::qWait(300);
  QCOMPARE(field.spin->Value(), released);
}

void TSpinEditTest::buttonStepsOnPress_data() {
  QTest::addColumn<bool>("up");
  QTest::newRow("up") << true;
  QTest::newRow("down") << false;
}

// A press steps at once; held, the step repeats first after 400 ms, then every
// 100 ms; the release adds nothing. The windows allow for late timers.
void TSpinEditTest::buttonStepsOnPress() {
  QFETCH(bool, up);
  const int sign = up ? 1 : -1;
  // Bounds of 0 and 0 mean no range, so 100 moves freely either way.
  Field field(0, 0);
  field.spin->SetValue(100);
  QToolButton* button = up ? field.spin->UpButton() : field.spin->DownButton();
  QElapsedTimer held;
  QTest::mousePress(button, Qt::LeftButton);
  held.start();
  const int afterPress = field.spin->Value();
  QTest::qWait(200);
  const bool early = held.elapsed() < 350;  // the first repeat cannot have come yet
  // before400 is checked only when early is true, since a slow qWait may overrun 400 ms.
  const int before400 = field.spin->Value();
  // Waits out the rest of 450 ms counted from the press.
  QTest::qWait(static_cast<int>(std::max<qint64>(0, 450 - held.elapsed())));
  // A timer late on a busy machine still has to repeat, however late.
  uitest::WaitUntil([&] { return (field.spin->Value() - afterPress) * sign >= 1; },
                    std::chrono::seconds(3));
  // Repeats the timers allow by now: one at 400 ms (a coarse timer may fire 5 % early),
  // then one each 100 ms.
  const qint64 elapsed = held.elapsed();
  // Example: held 600 ms, 1 + (600 - 380) / 95 = 1 + 2 = 3 repeats at most, by integer division.
  const int mostRepeats = 1 + static_cast<int>((elapsed - 380) / 95);
  const int beforeRelease = field.spin->Value();
  QTest::mouseRelease(button, Qt::LeftButton);
  // Read right after the release, which must not add a step.
  const int afterRelease = field.spin->Value();
  QTest::qWait(250);

  QCOMPARE(afterPress, 100 + sign);
  if (early) QCOMPARE(before400, 100 + sign);
  const int repeats = (beforeRelease - afterPress) * sign;
  QVERIFY2(repeats >= 1 && repeats <= mostRepeats,
           qPrintable(QString("%1 repeats after %2 ms").arg(repeats).arg(elapsed)));
  QCOMPARE(afterRelease, beforeRelease);
  QCOMPARE(field.spin->Value(), beforeRelease);
}

void TSpinEditTest::buttonsSitInsideTheEditor() {
  Field field(0, 65535);
  TSpinEdit* spin = field.spin;
  // The editor is the focus proxy and fills the whole field.
  QCOMPARE(spin->focusProxy(), spin->Editor());
  QCOMPARE(spin->Editor()->geometry(), spin->rect());
  const QRect up = spin->UpButton()->geometry();
  const QRect down = spin->DownButton()->geometry();
  // Both buttons lie inside the field, up above down at one left edge, in its right half.
  QVERIFY(spin->rect().contains(up));
  QVERIFY(spin->rect().contains(down));
  QCOMPARE(up.left(), down.left());
  QVERIFY(up.bottom() < down.top());
  QVERIFY(up.height() > 0 && down.height() > 0);
  QVERIFY(up.left() > spin->width() / 2);
  // The text stops short of the buttons, and the buttons catch their clicks.
  QVERIFY(spin->Editor()->textMargins().right() >= up.width());
  // childAt at each button's center returns that button, so the buttons sit above the editor.
  QCOMPARE(spin->childAt(up.center()), spin->UpButton());
  QCOMPARE(spin->childAt(down.center()), spin->DownButton());
}

// Widgets need a QApplication, which QTEST_MAIN creates.
QTEST_MAIN(TSpinEditTest)
#include "TSpinEditTest.moc"
