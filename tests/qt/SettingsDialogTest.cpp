// The settings dialog: what it shows for a record, what OK writes back, and the
// keys that must press nothing.
#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>

#include "core/DeviceKinds.h"
#include "qt/TButton.h"
#include "qt/TSpinEdit.h"
#include "qt/Unit2.h"
#include "tests/support/UiTestSupport.h"

using namespace uitest;
using telvaro::TMonitorSettings;

Q_DECLARE_METATYPE(TMonitorSettings)

namespace {

TMonitorSettings Loopback() {
  TMonitorSettings settings;
  settings.IPAddress = "127.0.0.1";
  return settings;
}

template <class Change>
TMonitorSettings Loopback(Change change) {
  TMonitorSettings settings = Loopback();
  change(settings);
  return settings;
}

QString Describe(const TMonitorSettings& s) {
  return QString("%1 port %2 interval %3 timeout %4 device %5 head %6 count %7")
      .arg(QString::fromStdString(s.IPAddress))
      .arg(s.PortNo)
      .arg(s.Interval)
      .arg(s.TimeOut)
      .arg(s.DeviceName)
      .arg(s.DeviceStart)
      .arg(s.DeviceNum);
}

QStringList FieldTexts(const TForm2& form) {
  return {form.Edit1->text(),     form.SpinEdit1->Text(), form.SpinEdit2->Text(),
          form.SpinEdit3->Text(), form.SpinEdit4->Text(), form.SpinEdit5->Text()};
}

// Opens the dialog on settings and runs answer inside its modal loop, the dialog active.
bool OpenAndAnswer(TForm2& form, TMonitorSettings& settings,
                   const std::function<void(TForm2&)>& answer) {
  bool activated = false;
  ModalAnswer modal([&form](QWidget* widget) { return widget == &form; },
                    [&](QWidget*) {
                      activated = Activate(&form);
                      if (activated) answer(form);
                    });
  if (const auto chosen = form.Open(settings)) settings = *chosen;
  // An answer skipped for want of an active dialog would leave the record alone too.
  return modal.Done() && activated;
}

// Types text into the focused widget one key event per character, as a keyboard would.
void TypeText(const QString& text) {
  QWidget* focus = QApplication::focusWidget();
  QVERIFY2(focus != nullptr, "nothing has the focus");
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, focus, Qt::Key_unknown, c, {});
}

// Chooses a list entry with the mouse from the opened drop-down list.
void PickFromList(QComboBox* combo, int index) {
  combo->showPopup();
  QAbstractItemView* view = combo->view();
  QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), 2000);
  view->scrollTo(view->model()->index(index, 0));
  const QRect item = view->visualRect(view->model()->index(index, 0));
  QVERIFY(!item.isEmpty());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
  QTRY_VERIFY_WITH_TIMEOUT(!view->isVisible(), 2000);
}

void Focus(QWidget* widget) {
  widget->setFocus(Qt::TabFocusReason);
  QTRY_VERIFY_WITH_TIMEOUT(
      QApplication::focusWidget() != nullptr && (QApplication::focusWidget() == widget ||
                                                 widget->isAncestorOf(QApplication::focusWidget())),
      2000);
}

void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* focus = QApplication::focusWidget();
  QVERIFY2(focus != nullptr, "nothing has the focus");
  QTest::keyClick(focus, key, modifiers);
}

}  // namespace

class SettingsDialogTest : public QObject {
  Q_OBJECT

 public:
  enum Edit {
    NoEdit,
    EmptyCountAndHead,
    ChangeAll,
    TypeLetters,
    TypeDevice,
    TypeListPrefix,
    TypeThenPick
  };
  Q_ENUM(Edit)
  enum Close { OkClick, OkEnter, CancelClick, CancelSpace, CloseBox };
  Q_ENUM(Close)

 private slots:
  void copyIn_data() {
    QTest::addColumn<TMonitorSettings>("settings");
    QTest::addColumn<QStringList>("fields");  // Edit1, SpinEdit1 to SpinEdit5
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("deviceText");

    QTest::newRow("loaded values")
        << Loopback() << QStringList{"127.0.0.1", "5000", "1", "100", "0", "10"} << 9
        << "データレジスタ(D)";
    QTest::newRow("port 65536 shows 65535")
        << Loopback([](auto& s) { s.PortNo = 65536; })
        << QStringList{"127.0.0.1", "65535", "1", "100", "0", "10"} << 9 << "データレジスタ(D)";
    QTest::newRow("timeout 0 shows 100")
        << Loopback([](auto& s) { s.TimeOut = 0; })
        << QStringList{"127.0.0.1", "5000", "1", "100", "0", "10"} << 9 << "データレジスタ(D)";
    QTest::newRow("out-of-range values clamp") << Loopback([](auto& s) {
      s.PortNo = -1;
      s.Interval = 61;
      s.TimeOut = 5001;
      s.DeviceNum = 0;
    }) << QStringList{"127.0.0.1", "0", "60", "5000", "0", "1"}
                                               << 9 << "データレジスタ(D)";
    QTest::newRow("head number has no limit") << Loopback([](auto& s) {
      s.DeviceStart = -70000;
      s.DeviceNum = 10000;
    }) << QStringList{"127.0.0.1", "5000", "1", "100", "-70000", "9999"}
                                              << 9 << "データレジスタ(D)";
    QTest::newRow("device 40 selects nothing")
        << Loopback([](auto& s) { s.DeviceName = 40; })
        << QStringList{"127.0.0.1", "5000", "1", "100", "0", "10"} << -1 << "";
    QTest::newRow("device -1 selects nothing")
        << Loopback([](auto& s) { s.DeviceName = -1; })
        << QStringList{"127.0.0.1", "5000", "1", "100", "0", "10"} << -1 << "";
    QTest::newRow("device 27 is the last entry") << Loopback([](auto& s) {
      s.DeviceName = 27;
      s.IPAddress = "plc-7";
    }) << QStringList{"plc-7", "5000", "1", "100", "0", "10"}
                                                 << 27 << "ファイルレジスタ(ZR)";
  }

  void copyIn() {
    QFETCH(TMonitorSettings, settings);
    const TMonitorSettings before = settings;
    TForm2 form(QString::fromLatin1(kTitle));
    QStringList shown;
    int device = -2;
    QString deviceText;
    QVERIFY(OpenAndAnswer(form, settings, [&](TForm2& f) {
      shown = FieldTexts(f);
      device = f.ComboBox1->currentIndex();
      deviceText = f.ComboBox1->currentText();
      f.Button2->click();
    }));
    QTEST(shown, "fields");
    QTEST(device, "device");
    QTEST(deviceText, "deviceText");
    QCOMPARE(Describe(settings), Describe(before));
  }

  void copyBack_data() {
    QTest::addColumn<TMonitorSettings>("settings");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<Close>("close");
    QTest::addColumn<TMonitorSettings>("expected");

    const TMonitorSettings changed = [] {
      TMonitorSettings s;
      s.IPAddress = "127.0.0.7";
      s.PortNo = 6000;
      s.Interval = 5;
      s.TimeOut = 250;
      s.DeviceName = 2;
      s.DeviceStart = 4096;
      s.DeviceNum = 3;
      return s;
    }();
    QTest::newRow("port 65536, OK stores 65535")
        << Loopback([](auto& s) { s.PortNo = 65536; }) << NoEdit << OkClick
        << Loopback([](auto& s) { s.PortNo = 65535; });
    QTest::newRow("timeout 0, OK stores 100")
        << Loopback([](auto& s) { s.TimeOut = 0; }) << NoEdit << OkClick << Loopback();
    QTest::newRow("device 40, OK stores -1")
        << Loopback([](auto& s) { s.DeviceName = 40; }) << NoEdit << OkClick
        << Loopback([](auto& s) { s.DeviceName = -1; });
    QTest::newRow("emptied count reads 1, emptied head reads 0")
        << Loopback([](auto& s) { s.DeviceStart = 77; }) << EmptyCountAndHead << OkClick
        << Loopback([](auto& s) { s.DeviceNum = 1; });
    QTest::newRow("OK copies every field") << Loopback() << ChangeAll << OkClick << changed;
    QTest::newRow("Enter on the focused OK copies")
        << Loopback() << ChangeAll << OkEnter << changed;
    QTest::newRow("letters typed into Edit1 do nothing")
        << Loopback() << TypeLetters << OkClick
        << Loopback([](auto& s) { s.IPAddress = "127.0.0.19"; });
    QTest::newRow("typed device text, OK stores -1")
        << Loopback() << TypeDevice << OkClick << Loopback([](auto& s) { s.DeviceName = -1; });
    QTest::newRow("typed start of a list name is not completed, OK stores -1")
        << Loopback() << TypeListPrefix << OkClick << Loopback([](auto& s) { s.DeviceName = -1; });
    QTest::newRow("picking from the list after typing selects again")
        << Loopback() << TypeThenPick << OkClick << Loopback([](auto& s) { s.DeviceName = 2; });
    QTest::newRow("Cancel changes nothing") << Loopback() << ChangeAll << CancelClick << Loopback();
    QTest::newRow("Space on the focused Cancel changes nothing")
        << Loopback() << ChangeAll << CancelSpace << Loopback();
    QTest::newRow("close box changes nothing") << Loopback() << ChangeAll << CloseBox << Loopback();
  }

  void copyBack() {
    QFETCH(TMonitorSettings, settings);
    QFETCH(Edit, edit);
    QFETCH(Close, close);
    QFETCH(TMonitorSettings, expected);
    TForm2 form(QString::fromLatin1(kTitle));
    QVERIFY(OpenAndAnswer(form, settings, [&](TForm2& f) {
      ApplyEdit(f, edit);
      CloseBy(f, close);
      QVERIFY(!f.isVisible());
    }));
    QCOMPARE(Describe(settings), Describe(expected));
  }

  void edit1KeyPress_data() {
    QTest::addColumn<QChar>("key");
    QTest::addColumn<bool>("passes");
    QTest::newRow("Backspace") << QChar(8) << true;
    QTest::newRow("dot") << QChar('.') << true;
    QTest::newRow("0") << QChar('0') << true;
    QTest::newRow("9") << QChar('9') << true;
    QTest::newRow("letter") << QChar('a') << false;
    QTest::newRow("minus") << QChar('-') << false;
    QTest::newRow("space") << QChar(' ') << false;
    QTest::newRow("colon") << QChar(':') << false;
    QTest::newRow("Enter") << QChar(13) << false;
    QTest::newRow("Ctrl+V") << QChar(0x16) << false;
    QTest::newRow("Escape") << QChar(0x1B) << false;
    QTest::newRow("full-width digit") << QChar(0xFF11) << false;
  }

  void edit1KeyPress() {
    QFETCH(QChar, key);
    QFETCH(bool, passes);
    TForm2 form(QString::fromLatin1(kTitle));
    QChar typed = key;
    form.Edit1KeyPress(typed);
    QCOMPARE(typed, passes ? key : QChar());
  }

  // Enter in a field and Escape anywhere leave the dialog open and the record alone;
  // control characters never reach Edit1, while the context menu's paste does.
  void keysPressNothing() {
    TForm2 form(QString::fromLatin1(kTitle));
    TMonitorSettings settings = Loopback();
    QGuiApplication::clipboard()->setText("abc");
    QStringList afterKeys;
    int entries = 0;
    bool openThroughout = true;
    QString pasted;
    QVERIFY(OpenAndAnswer(form, settings, [&](TForm2& f) {
      for (QWidget* field : std::initializer_list<QWidget*>{f.Edit1, f.SpinEdit1, f.ComboBox1,
                                                            f.SpinEdit5, f.Button1}) {
        Focus(field);
        if (qobject_cast<QPushButton*>(field) == nullptr) {
          Key(Qt::Key_Return);
          Key(Qt::Key_Enter, Qt::KeypadModifier);
        }
        Key(Qt::Key_Escape);
        QTest::qWait(20);
        openThroughout = openThroughout && f.isVisible();
      }
      Focus(f.Edit1);
      f.Edit1->end(false);
      Key(Qt::Key_V, Qt::ControlModifier);
      Key(Qt::Key_Backspace);
      QTest::keyClicks(QApplication::focusWidget(), "x5");
      Focus(f.ComboBox1);
      QTest::keyClicks(QApplication::focusWidget(), "typed");
      Key(Qt::Key_Return);
      entries = f.ComboBox1->count();
      afterKeys = FieldTexts(f);
      f.Edit1->selectAll();
      f.Edit1->paste();
      pasted = f.Edit1->text();
      openThroughout = openThroughout && f.isVisible();
      f.Button2->click();
    }));
    QVERIFY(openThroughout);
    QCOMPARE(afterKeys, (QStringList{"127.0.0.5", "5000", "1", "100", "0", "10"}));
    QCOMPARE(entries, 28);
    QCOMPARE(pasted, QStringLiteral("abc"));
    QCOMPARE(Describe(settings), Describe(Loopback()));
  }

  void pasteKeepsFirstLine_data() {
    QTest::addColumn<bool>("intoList");  // the device list's edit part, else Edit1
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<int>("cursor");        // -1 selects the whole text
    QTest::addColumn<bool>("shiftInsert");  // else the context menu's paste
    QTest::addColumn<QString>("shown");
    QTest::newRow("CR LF and an injected section")
        << false << "127.0.0.1\r\n[Injected]\r\nPortNo=1" << -1 << false << "127.0.0.1";
    QTest::newRow("LF, by Shift+Insert") << false << "127.0.0.2\nx" << -1 << true << "127.0.0.2";
    QTest::newRow("CR") << false << "127.0.0.3\rx" << -1 << false << "127.0.0.3";
    QTest::newRow("inside the text, what follows the cursor stays")
        << false << "5\r\nzzz" << 4 << false << "127.50.0.1";
    QTest::newRow("a leading line break pastes nothing")
        << false << "\r\n10.0.0.1" << 9 << true << "127.0.0.1";
    QTest::newRow("device list") << true << "zz\r\nyy" << -1 << false << "zz";
  }

  // A single-line field takes the first line of a paste: no line break, and nothing
  // after it, reaches the field or the record.
  void pasteKeepsFirstLine() {
    QFETCH(bool, intoList);
    QFETCH(QString, clipboard);
    QFETCH(int, cursor);
    QFETCH(bool, shiftInsert);
    QFETCH(QString, shown);
    TForm2 form(QString::fromLatin1(kTitle));
    TMonitorSettings settings = Loopback();
    QString text;
    QVERIFY(OpenAndAnswer(form, settings, [&](TForm2& f) {
      QLineEdit* edit = intoList ? f.ComboBox1->lineEdit() : f.Edit1;
      Focus(intoList ? static_cast<QWidget*>(f.ComboBox1) : f.Edit1);
      if (cursor < 0) {
        edit->selectAll();
      } else {
        edit->setCursorPosition(cursor);
      }
      QGuiApplication::clipboard()->setText(clipboard);
      if (shiftInsert) {
        Key(Qt::Key_Insert, Qt::ShiftModifier);
      } else {
        edit->paste();
      }
      text = edit->text();
      f.Button1->click();
    }));
    QCOMPARE(text, shown);
    if (!intoList) QCOMPARE(QString::fromStdString(settings.IPAddress), shown);
  }

  void editPartShowsNameFromStart_data() {
    QTest::addColumn<int>("opened");
    QTest::addColumn<bool>("pick");
    QTest::newRow("opened on it") << 21 << false;
    QTest::newRow("picked from the list") << 9 << true;
  }

  // "リンク特殊レジスタ(SW)" is wider than the edit part: it shows from its first character.
  void editPartShowsNameFromStart() {
    QFETCH(int, opened);
    QFETCH(bool, pick);
    TForm2 form(QString::fromLatin1(kTitle));
    TMonitorSettings settings = Loopback([opened](auto& s) { s.DeviceName = opened; });
    QString text;
    bool wider = false;
    int firstShown = -1;
    QVERIFY(OpenAndAnswer(form, settings, [&](TForm2& f) {
      if (pick) PickFromList(f.ComboBox1, 21);
      QLineEdit* edit = f.ComboBox1->lineEdit();
      text = edit->text();
      wider = edit->fontMetrics().horizontalAdvance(text) > edit->width();
      firstShown = FirstShownPosition(edit);
      f.Button2->click();
    }));
    QCOMPARE(text, QStringLiteral("リンク特殊レジスタ(SW)"));
    QVERIFY(wider);
    QCOMPARE(firstShown, 0);
  }

  // The dropped-down list is as wide as its longest name needs, every name whole,
  // while the field keeps its designed size.
  void listShowsWholeNames() {
    TForm2 form(QString::fromLatin1(kTitle));
    TMonitorSettings settings = Loopback();
    QStringList elided;
    QRect field;
    int listWidth = 0;
    QVERIFY(OpenAndAnswer(form, settings, [&](TForm2& f) {
      QComboBox* combo = f.ComboBox1;
      combo->showPopup();
      QAbstractItemView* view = combo->view();
      QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), 2000);
      // The item view draws its text inside these margins and elides what does not fit.
      const int margin =
          view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
      const QFontMetrics metrics(view->font());
      for (int i = 0; i < combo->count(); ++i) {
        const QString name = combo->itemText(i);
        view->scrollTo(view->model()->index(i, 0));
        const QRect item =
            view->visualRect(view->model()->index(i, 0)).intersected(view->viewport()->rect());
        const int room = item.width() - 2 * margin;
        if (metrics.elidedText(name, Qt::ElideRight, room) != name) elided << name;
      }
      listWidth = view->window()->width();
      combo->hidePopup();
      field = combo->geometry();
      f.Button2->click();
    }));
    QVERIFY2(elided.isEmpty(), qPrintable(elided.join(", ")));
    QVERIFY(listWidth > 141);
    QCOMPARE(field, QRect(88, 133, 141, 20));
  }

  void listRefilledOnEveryOpen() {
    TForm2 form(QString::fromLatin1(kTitle));
    QStringList names;
    for (const std::string& name : telvaro::DisplayNames()) names << QString::fromStdString(name);
    for (int device : {9, 40, 0}) {
      TMonitorSettings settings = Loopback([device](auto& s) { s.DeviceName = device; });
      QStringList items;
      QVERIFY(OpenAndAnswer(form, settings, [&](TForm2& f) {
        QVERIFY(f.ComboBox1->isEditable());
        QCOMPARE(f.ComboBox1->insertPolicy(), QComboBox::NoInsert);
        QCOMPARE(f.ComboBox1->maxVisibleItems(), 8);
        for (int i = 0; i < f.ComboBox1->count(); ++i) items << f.ComboBox1->itemText(i);
        // Leftovers that the next open must clear.
        f.ComboBox1->addItem("stray");
        f.ComboBox1->setEditText("stray");
        f.Button2->click();
      }));
      QCOMPARE(items, names);
    }
  }

  // First showing: centred, Edit1 focused. Later: where it was left, with the
  // focus on the control that had it at the close.
  void focusAndPosition() {
    TForm2 form(QString::fromLatin1(kTitle));
    TMonitorSettings settings = Loopback();
    QString firstFocus;
    QPoint firstCentre;
    QVERIFY(OpenAndAnswer(form, settings, [&](TForm2& f) {
      firstFocus = QApplication::focusWidget()->objectName();
      firstCentre = f.frameGeometry().center();
      f.move(40, 50);
      QTest::mouseClick(f.Button2, Qt::LeftButton);
    }));
    QCOMPARE(firstFocus, QStringLiteral("Edit1"));
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    QVERIFY2((firstCentre - screenCentre).manhattanLength() <= 2,
             qPrintable(QString("%1,%2").arg(firstCentre.x()).arg(firstCentre.y())));

    QString secondFocus;
    QPoint secondPosition;
    QVERIFY(OpenAndAnswer(form, settings, [&](TForm2& f) {
      secondFocus = QApplication::focusWidget()->objectName();
      secondPosition = f.pos();
      Focus(f.SpinEdit3);
      f.Button2->click();
    }));
    QCOMPARE(secondFocus, QStringLiteral("Button2"));
    QCOMPARE(secondPosition, QPoint(40, 50));

    QString thirdFocus;
    QVERIFY(OpenAndAnswer(form, settings, [&](TForm2&) {
      thirdFocus = QApplication::focusWidget()->parentWidget()->objectName();
      Key(Qt::Key_Escape);
      form.close();
    }));
    QCOMPARE(thirdFocus, QStringLiteral("SpinEdit3"));
  }

 private:
  static void ApplyEdit(TForm2& f, Edit edit) {
    switch (edit) {
      case NoEdit:
        break;
      case EmptyCountAndHead:
        Focus(f.SpinEdit5);
        f.SpinEdit5->SetText("");
        Focus(f.SpinEdit4);
        f.SpinEdit4->SetText("");
        break;
      case ChangeAll:
        Focus(f.Edit1);
        f.Edit1->clear();
        QTest::keyClicks(f.Edit1, "127.0.0.7");
        f.SpinEdit1->SetText("6000");
        f.SpinEdit2->SetText("5");
        f.SpinEdit3->SetText("250");
        f.ComboBox1->setCurrentIndex(2);
        f.SpinEdit4->SetText("4096");
        f.SpinEdit5->SetText("3");
        break;
      case TypeLetters:
        Focus(f.Edit1);
        f.Edit1->end(false);
        QTest::keyClicks(f.Edit1, "ab-z/ ");
        QTest::keyClicks(f.Edit1, "9");
        break;
      case TypeDevice:
        Focus(f.ComboBox1);
        f.ComboBox1->lineEdit()->selectAll();
        TypeText("zzz");
        QCOMPARE(f.ComboBox1->currentText(), QStringLiteral("zzz"));
        break;
      case TypeListPrefix:
        Focus(f.ComboBox1);
        f.ComboBox1->lineEdit()->selectAll();
        TypeText("リンク");
        QCOMPARE(f.ComboBox1->lineEdit()->text(), QStringLiteral("リンク"));
        break;
      case TypeThenPick:
        Focus(f.ComboBox1);
        f.ComboBox1->lineEdit()->end(false);
        TypeText("x");
        QCOMPARE(f.ComboBox1->currentIndex(), -1);
        PickFromList(f.ComboBox1, 2);
        QCOMPARE(f.ComboBox1->currentText(), QStringLiteral("入力リレー(X)"));
        break;
    }
  }

  static void CloseBy(TForm2& f, Close close) {
    switch (close) {
      case OkClick:
        QTest::mouseClick(f.Button1, Qt::LeftButton);
        break;
      case OkEnter:
        Focus(f.Button1);
        Key(Qt::Key_Return);
        break;
      case CancelClick:
        QTest::mouseClick(f.Button2, Qt::LeftButton);
        break;
      case CancelSpace:
        Focus(f.Button2);
        Key(Qt::Key_Space);
        break;
      case CloseBox:
        f.close();
        break;
    }
  }

  Workspace workspace_;
};

TELVARO_UI_TEST_MAIN(SettingsDialogTest)
#include "SettingsDialogTest.moc"
