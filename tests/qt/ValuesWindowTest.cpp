// The values window on the real poll cycle and simulator: its table and rising trend,
// a past log and a picture of it, and how the main window opens it without changing.
#include <QAction>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QTableView>
#include <QTimer>

#include "UiTestSupport.h"
#include "qt/Program.h"
#include "qt/TButton.h"
#include "qt/TrendPlot.h"
#include "qt/Unit1.h"
#include "qt/ValuesWindow.h"

using namespace uitest;

namespace {

// Every reading `step` seconds after the one before, from 2004-01-03 14:05:09.
class SteppingClock final : public telvaro::IClock {
 public:
  explicit SteppingClock(int step) : step_(step) {}
  telvaro::LocalTime Now() override {
    return telvaro::LocalTimeOf(telvaro::SecondsOf({2004, 1, 3, 14, 5, 9}) + step_ * readings_++);
  }

 private:
  int step_;
  int readings_ = 0;
};

// The main window with its two dialogs, as the main routine makes them.
struct Program {
  explicit Program(TForm1Options options)
      : made(MakeProgram(ErrorDisplay(), std::move(options))), form1(*made.form1) {
    form1.show();
  }
  TProgram made;
  TForm1& form1;
};

// The topmost pixel of the colour in each column that has it, left to right.
QList<QPoint> TopsOf(const QImage& image, QColor colour, QRect area) {
  QList<QPoint> tops;
  for (int x = area.left(); x <= area.right(); ++x) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
      if (image.pixelColor(x, y) == colour) {
        tops.append({x, y});
        break;
      }
    }
  }
  return tops;
}

// What must not change on the main window: each control's place, and the Tab walk.
QStringList Design(TForm1& form) {
  QStringList design{QString("size %1x%2").arg(form.width()).arg(form.height())};
  for (QWidget* control : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (control->isWindow()) continue;
    const QRect g = control->geometry();
    design << QString("%1 %2,%3 %4x%5 %6")
                  .arg(control->objectName())
                  .arg(g.x())
                  .arg(g.y())
                  .arg(g.width())
                  .arg(g.height())
                  .arg(control->focusPolicy());
  }
  form.Button4->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 6; ++i) {
    QWidget* focus = QApplication::focusWidget();
    design << "tab " + (focus ? focus->objectName() : QString("none"));
    QTest::keyClick(focus, Qt::Key_Tab);
  }
  return design;
}

}  // namespace

class ValuesWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void showsTheRepliesAndTheirRisingTrend() {
    Workspace workspace;
    SteppingClock clock(20);
    Simulator simulator;
    QVERIFY(simulator.Port() != 0);
    const QString ini =
        workspace.WriteIni({QString("PortNo=%1").arg(simulator.Port()), "Interval=20",
                            "TimeOut=1000", "DeviceName=9", "DeviceStart=0", "DeviceNum=2"});
    Program program({.iniPath = ini.toStdString(), .clock = &clock});
    TForm1& form = program.form1;
    const QString csv = workspace.Path(QString::fromStdString(form.LogFileName()));
    QVERIFY(form.Values() == nullptr);
    form.ShowValues();
    ValuesWindow* values = form.Values();
    QVERIFY(values != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(values));

    // One request per Run: D0 counts them, so each reply is larger than the one before.
    for (int reply = 1; reply <= 6; ++reply) {
      form.Button2->click();
      QVERIFY(WaitUntil([&] { return CsvLines(csv).size() == reply; }));
      form.Button3->click();
    }
    const QStringList last = CsvLines(csv).last().split(',');
    QCOMPARE(last.size(), 4);
    QAbstractItemModel* table = values->Table()->model();
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->index(0, 0).data().toString(), QStringLiteral("D0"));
    QCOMPARE(table->index(1, 0).data().toString(), QStringLiteral("D1"));
    QCOMPARE(table->index(0, 1).data().toString(), last[2]);
    QCOMPARE(table->index(0, 2).data().toString(),
             QString::asprintf("%04X", last[2].toUInt() & 0xFFFFu));
    QCOMPARE(table->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(table->index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    auto* time = values->findChild<QLabel*>("Time");
    QCOMPARE(time->text(), last[0] + " " + last[1]);

    TrendPlot* plot = values->Plot();
    QTest::qWait(50);
    const QImage picture = plot->grab().toImage();
    const QList<QPoint> tops = TopsOf(picture, TrendPlot::Colour(0), plot->PlotArea());
    QVERIFY2(tops.size() >= 20, qPrintable(QString::number(tops.size())));
    for (qsizetype i = 1; i < tops.size(); ++i) {
      QVERIFY2(tops[i].y() <= tops[i - 1].y(), qPrintable(QString("at x %1: %2 below %3")
                                                              .arg(tops[i].x())
                                                              .arg(tops[i].y())
                                                              .arg(tops[i - 1].y())));
    }
    QVERIFY(tops.last().y() < tops.first().y() - plot->PlotArea().height() / 2);

    // A file that is no log changes nothing; the run's own log then plots.
    const QString notALog = workspace.Path("notes.csv");
    QFile notes(notALog);
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("D0,D1\r\n1,2\r\n");
    notes.close();
    values->OpenLog(notALog);
    QVERIFY(WaitUntil([&] { return !values->Loading(); }));
    QVERIFY(!values->ShowingLog());
    QCOMPARE(
        values->ErrorText(),
        QStringLiteral(
            "notes.csv: Telvaro の CSV ログではありません: 1 行目が日付と時刻で始まっていません"));
    QCOMPARE(table->index(0, 0).data().toString(), QStringLiteral("D0"));

    values->OpenLog(csv);
    QVERIFY(WaitUntil([&] { return !values->Loading(); }));
    QVERIFY2(values->ShowingLog(), qPrintable(values->ErrorText()));
    QCOMPARE(values->ErrorText(), QString());
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->index(0, 0).data().toString(), QStringLiteral("値1"));
    QCOMPARE(table->index(0, 1).data().toString(), last[2]);
    QCOMPARE(time->text(), last[0] + " " + last[1]);

    const QString png = workspace.Path("trend.png");
    QVERIFY(values->SavePicture(png));
    const QImage saved(png, "PNG");
    QCOMPARE(saved.size(), plot->size() * plot->devicePixelRatio());
    QVERIFY(TopsOf(saved, TrendPlot::Colour(0), plot->PlotArea()).size() >= 20);
  }

  // Between steps of the time axis only the newest columns are drawn again; the
  // screen must still show what a whole drawing shows.
  void newReadingsDrawnPieceByPieceMakeTheWholePicture() {
    TrendPlot plot(nullptr);
    plot.resize(400, 240);
    const std::int64_t from = telvaro::SecondsOf({2004, 1, 3, 14, 0, 0});
    std::vector<telvaro::Stretch> readings;
    const auto add = [&](int count) {
      for (int i = 0; i < count; ++i) {
        const auto t = from + static_cast<std::int64_t>(readings.size()) * 5;
        const auto v = static_cast<std::int16_t>(readings.size() % 2 == 0 ? 0 : 100);
        readings.push_back({t, t, v, v, !readings.empty()});
      }
      plot.SetData({{QStringLiteral("D0"), 0, readings}, {QStringLiteral("D1"), 3, readings}}, from,
                   from + telvaro::kTrendSeconds + telvaro::kTrendStep);
    };
    add(10);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    for (int step = 0; step < 5; ++step) {
      add(3);
      QTest::qWait(30);
    }
    const QImage whole = plot.grab().toImage();
    const QImage shown =
        plot.screen()->grabWindow(plot.winId()).toImage().convertToFormat(whole.format());
    QCOMPARE(shown.size(), whole.size());
    QVERIFY(shown == whole);
  }

  void opensFromTheContextMenuAndCtrlDLeavingTheMainWindowAsDesigned() {
    Workspace workspace;
    FixedClock clock;
    const QString ini = workspace.WriteIni();
    Program program({.iniPath = ini.toStdString(), .clock = &clock});
    TForm1& form = program.form1;
    QVERIFY(Activate(&form));
    const QStringList design = Design(form);
    QVERIFY(form.Values() == nullptr);

    // The menu's loop runs inside the click; pick its one entry from there.
    QStringList entries;
    QTimer picker;
    connect(&picker, &QTimer::timeout, &picker, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      picker.stop();
      for (QAction* action : menu->actions()) entries << action->text();
      QTest::keyClick(menu, Qt::Key_Down);
      QTest::keyClick(menu, Qt::Key_Return);
    });
    picker.start(20);
    // Through the window, as the platform delivers a click, so that it becomes a menu request.
    QTest::mouseClick(form.windowHandle(), Qt::RightButton, {}, QPoint(200, 110));
    QVERIFY(WaitUntil([&] { return form.Values() != nullptr && form.Values()->isVisible(); }));
    QCOMPARE(entries, QStringList{QStringLiteral("値の表示")});
    ValuesWindow* values = form.Values();
    QCOMPARE(values->windowTitle(), QStringLiteral("値 - Telvaro Ver 0.1 2004-01-03"));
    QVERIFY(!values->isModal());
    QVERIFY(form.Button2->isEnabled());

    values->move(values->pos() + QPoint(30, 20));
    const QPoint where = values->pos();
    values->close();
    QVERIFY(!values->isVisible());
    QCOMPARE(form.Values(), values);
    QVERIFY(Activate(&form));
    QTest::keyClick(&form, Qt::Key_D, Qt::ControlModifier);
    QVERIFY(WaitUntil([&] { return values->isVisible(); }));
    QCOMPARE(values->pos(), where);

    QVERIFY(Activate(&form));
    QCOMPARE(Design(form), design);
  }
};

TELVARO_UI_TEST_MAIN(ValuesWindowTest)
#include "ValuesWindowTest.moc"
