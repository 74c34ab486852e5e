// The values window on the real poll cycle and simulator: its table and rising trend,
// a past log and a picture of it, and how the main window opens it without changing; what
// its widgets are told when a slow log replaces the live values, and a file dialog that
// reads no file while polling goes on.
#include <QAction>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#ifdef __linux__
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "qt/TButton.h"
#include "qt/TrendPlot.h"
#include "qt/Unit1.h"
#include "qt/ValuesWindow.h"
#include "tests/support/CycleFakes.h"
#include "tests/support/FakeBoxHost.h"
#include "tests/support/FakeMainWindow.h"
#include "tests/support/HeldReader.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/WaitUntil.h"

using namespace uitest;
using telvaro::testing_support::HeldReader;

namespace {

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

// The running program on hand-driven timers, without a main window of its own: the values
// window's lines go straight into its history, as the log hands them on.
class BareProgram {
 public:
  BareProgram()
      : errors_("Telvaro", host_),
        program_({.iniPath = workspace_.Path("Telvaro.ini").toStdString(), .clock = &clock_},
                 interval_, reply_, endpoint_, main_, errors_) {
    program_.FormCreate();
  }
  telvaro::Program& Get() { return program_; }
  // A reply's ten words (or `words` of them) from D0, `second` seconds after the first.
  void Line(int second, int from, int words = 10) {
    telvaro::ValueArray values{};
    for (int i = 0; i < words; ++i)
      values[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(from + i);
    program_.History().LineStored(
        telvaro::LocalTimeOf(telvaro::SecondsOf({2004, 1, 3, 14, 5, 10}) + second),
        {values, words, words, {0xA8, 0}, 1000});
  }

 private:
  Workspace workspace_;
  FixedClock clock_;
  telvaro::testing_support::FakeScheduler scheduler_;
  telvaro::testing_support::FakeTimer interval_{scheduler_}, reply_{scheduler_};
  telvaro::UdpEndpoint endpoint_;
  telvaro::testing_support::FakeMainWindow main_;
  telvaro::testing_support::FakeBoxHost host_;
  telvaro::ErrorDisplay errors_;
  telvaro::Program program_;
};

// A view that shows only what the table's model tells it: every cell at a reset, the
// cells named at a change.
class ShownTable {
 public:
  explicit ShownTable(QAbstractItemModel* model) : model_(model) {
    QObject::connect(model, &QAbstractItemModel::modelReset, model, [this] { TakeAll(); });
    QObject::connect(model, &QAbstractItemModel::dataChanged, model,
                     [this](const QModelIndex& from, const QModelIndex& to) {
                       for (int row = from.row(); row <= to.row(); ++row) {
                         for (int column = from.column(); column <= to.column(); ++column)
                           shown_[{row, column}] = Cell(row, column);
                       }
                     });
    TakeAll();
  }
  // The cells shown otherwise than the model now has them.
  QStringList Stale() const {
    QStringList stale;
    for (int row = 0; row < model_->rowCount(); ++row) {
      for (int column = 0; column < 3; ++column) {
        const auto it = shown_.find({row, column});
        const QString now = Cell(row, column);
        if (it == shown_.end() || it->second != now)
          stale << QString("%1 shown for %2").arg(it == shown_.end() ? "-" : it->second, now);
      }
    }
    return stale;
  }
  QString At(int row, int column) const { return shown_.at({row, column}); }

 private:
  QString Cell(int row, int column) const {
    const QModelIndex index = model_->index(row, column);
    QString text = index.data().toString();
    if (column == 0 && index.data(Qt::CheckStateRole).toInt() == Qt::Checked) text += " [x]";
    return text;
  }
  void TakeAll() {
    shown_.clear();
    for (int row = 0; row < model_->rowCount(); ++row) {
      for (int column = 0; column < 3; ++column) shown_[{row, column}] = Cell(row, column);
    }
  }

  QAbstractItemModel* model_;
  std::map<std::pair<int, int>, QString> shown_;
};

bool HasColour(const QImage& image, const QColor& colour, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixelColor(x, y) == colour) return true;
    }
  }
  return false;
}

}  // namespace

class ValuesWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void showsTheRepliesAndTheirRisingTrend() {
    Workspace workspace;
    FixedClock clock;  // every reading 20 seconds after the one before
    clock.stepSeconds = 20;
    Simulator simulator;
    QVERIFY(simulator.Port() != 0);
    const QString ini =
        workspace.WriteIni({QString("PortNo=%1").arg(simulator.Port()), "Interval=20",
                            "TimeOut=1000", "DeviceName=9", "DeviceStart=0", "DeviceNum=2"});
    MainWindow program({.iniPath = ini.toStdString(), .clock = &clock});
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
        values->ProblemText(),
        QStringLiteral(
            "notes.csv: Telvaro の CSV ログではありません: 1 行目が日付と時刻で始まっていません"));
    QCOMPARE(table->index(0, 0).data().toString(), QStringLiteral("D0"));

    values->OpenLog(csv);
    QVERIFY(WaitUntil([&] { return !values->Loading(); }));
    QVERIFY2(values->ShowingLog(), qPrintable(values->ProblemText()));
    QCOMPARE(values->ProblemText(), QString());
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
    telvaro::TrendPicture picture(plot);
    plot.SetPicture(&picture);
    plot.resize(400, 240);
    const std::int64_t from = telvaro::SecondsOf({2004, 1, 3, 14, 0, 0});
    std::vector<telvaro::Stretch> readings;
    const auto next = [&] {
      const auto t = from + static_cast<std::int64_t>(readings.size()) * 5;
      const auto v = static_cast<std::int16_t>(readings.size() % 2 == 0 ? 0 : 100);
      readings.push_back({t, t, v, v, !readings.empty()});
      return readings.back();
    };
    for (int i = 0; i < 10; ++i) next();
    picture.SetSeries({{"D0", 0, readings}, {"D1", 3, readings}}, from,
                      from + telvaro::kTrendSeconds + telvaro::kTrendStep);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    for (int step = 0; step < 5; ++step) {
      for (int i = 0; i < 3; ++i) {
        const telvaro::Stretch reading = next();
        plot.Redraw(telvaro::Joined(picture.Add(0, reading), picture.Add(1, reading)));
      }
      QTest::qWait(30);
    }
    const QImage whole = plot.grab().toImage();
    const QImage shown =
        plot.screen()->grabWindow(plot.winId()).toImage().convertToFormat(whole.format());
    QCOMPARE(shown.size(), whole.size());
    QVERIFY(shown == whole);
  }

  // Live with ten words and D3 ticked, then a ten-word log that takes long to load: once
  // it is in, the table as a view shows it holds the log's words with the first ticked, and
  // the plot draws that one; back to live, the devices with the first one ticked.
  void aSlowLogReplacesWhatTheTableShows() {
    BareProgram program;
    QWidget mainWindow;
    HeldReader reader;
    ValuesWindow values(program.Get(), &mainWindow, reader.Read());
    values.Open();
    QVERIFY(QTest::qWaitForWindowExposed(&values));
    program.Line(0, 0);
    QAbstractItemModel* table = values.Table()->model();
    ShownTable shown(table);
    QVERIFY(table->setData(table->index(3, 0), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(table->setData(table->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));

    Workspace logs;
    const QString log = logs.Path("older.csv");
    telvaro::testing_support::TempDir::Write(log.toStdString(),
                                             telvaro::testing_support::CountingLog(3, 10));
    values.OpenLog(log);
    auto* status = values.findChild<QLabel*>("Status");
    QCOMPARE(status->text(), QStringLiteral("読み込み中…"));
    // Polling goes on while it loads.
    for (int second = 1; second <= 3; ++second) program.Line(second, second);
    QTest::qWait(50);
    QVERIFY(values.Loading());
    QCOMPARE(shown.At(3, 0), QStringLiteral("D3 [x]"));
    QCOMPARE(shown.At(9, 1), QStringLiteral("12"));
    QVERIFY(shown.Stale().isEmpty());

    reader.Release();
    QVERIFY(WaitUntil([&] { return !values.Loading(); }));
    QVERIFY2(values.ShowingLog(), qPrintable(values.ProblemText()));
    QVERIFY2(shown.Stale().isEmpty(), qPrintable(shown.Stale().join("; ")));
    QCOMPARE(shown.At(0, 0), QStringLiteral("値1 [x]"));
    QCOMPARE(shown.At(3, 0), QStringLiteral("値4"));
    QCOMPARE(shown.At(9, 1), QStringLiteral("209"));
    QCOMPARE(status->text(), QStringLiteral("older.csv (3 行)"));
    const QImage logPlot = values.Plot()->grab().toImage();
    QVERIFY(HasColour(logPlot, TrendPlot::Colour(0), values.Plot()->PlotArea()));
    QVERIFY(!HasColour(logPlot, TrendPlot::Colour(1), values.Plot()->PlotArea()));

    values.ShowLive();
    QVERIFY2(shown.Stale().isEmpty(), qPrintable(shown.Stale().join("; ")));
    QCOMPARE(shown.At(0, 0), QStringLiteral("D0 [x]"));
    QCOMPARE(shown.At(3, 0), QStringLiteral("D3"));
    QCOMPARE(shown.At(9, 1), QStringLiteral("12"));
    QVERIFY(!values.findChild<QPushButton*>("Live")->isEnabled());
  }

  // Enter presses the button that has the focus, as in the forms and in the Windows
  // build's values window; no button is pressed by Enter elsewhere.
  void enterPressesTheFocusedButtonOnly() {
    BareProgram program;
    QWidget mainWindow;
    ValuesWindow values(program.Get(), &mainWindow);
    values.Open();
    QVERIFY(QTest::qWaitForWindowExposed(&values));
    program.Line(0, 0);
    Workspace logs;
    const QString log = logs.Path("older.csv");
    telvaro::testing_support::TempDir::Write(log.toStdString(),
                                             telvaro::testing_support::CountingLog(3, 10));
    values.OpenLog(log);
    QVERIFY(WaitUntil([&] { return !values.Loading(); }));
    QVERIFY2(values.ShowingLog(), qPrintable(values.ProblemText()));

    values.Table()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(values.Table(), Qt::Key_Return);
    QVERIFY(values.ShowingLog());

    auto* live = values.findChild<QPushButton*>("Live");
    live->setFocus(Qt::TabFocusReason);
    QTest::keyClick(live, Qt::Key_Return);
    QVERIFY(!values.ShowingLog());
  }

#ifdef __linux__
  // Browsing a folder in ファイルを開く reads no file there, so a file that blocks on read
  // cannot hold the main thread: the dialog types files by their names. Polling (a timer
  // here) goes on meanwhile. Should the main thread block all the same, a watchdog opens
  // the pipe's other end after a while, and the test fails on the gap it left.
  void browsingForALogReadsNoFileWhilePollingGoesOn() {
    BareProgram program;
    QWidget mainWindow;
    ValuesWindow values(program.Get(), &mainWindow);
    values.Open();
    QVERIFY(QTest::qWaitForWindowExposed(&values));

    Workspace folder;
    const QByteArray dir = QFile::encodeName(folder.Path(""));
    QVERIFY(::mkfifo((dir + "pipe").constData(), 0600) == 0);
    for (const char* name : {"noext", "older.csv"}) {
      QFile file(folder.Path(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("2004-01-03,14:05:10,1\r\n");
    }
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(::inotify_add_watch(watch, dir.constData(), IN_OPEN) >= 0);

    std::atomic<bool> done{false};
    std::thread watchdog([&] {
      if (telvaro::testing_support::WaitUntil([&] { return done.load(); }, 15s)) return;
      const int end = ::open((dir + "pipe").constData(), O_WRONLY | O_NONBLOCK);
      if (end >= 0) ::close(end);
    });
    QElapsedTimer clock;
    clock.start();
    qint64 longest = 0, last = 0;
    int ticks = 0;
    QTimer polling;
    connect(&polling, &QTimer::timeout, &polling, [&] {
      longest = std::max(longest, clock.elapsed() - last);
      last = clock.elapsed();
      ++ticks;
    });
    polling.start(20);

    // As a user: the folder in the detail view, then names typed into the dialog, each
    // looked up as it is typed.
    QString title;
    bool browsed = false;
    QTimer::singleShot(200, &values, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      title = dialog->windowTitle();
      dialog->setViewMode(QFileDialog::Detail);
      dialog->setDirectory(folder.Path(""));
      if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
        for (const char* typed : {"no", "pi", "ol"}) {
          name->clear();
          QTest::keyClicks(name, folder.Path(typed));
          QTest::qWait(300);
        }
        browsed = true;
      }
      dialog->reject();
    });
    values.findChild<QPushButton*>("Open")->click();
    polling.stop();
    done = true;
    watchdog.join();

    std::set<QString> opened;
    alignas(inotify_event) char events[8192];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
      for (char* at = events; at < events + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0) opened.insert(QString::fromLocal8Bit(event->name));
        at += sizeof(inotify_event) + event->len;
      }
    }
    ::close(watch);
    QCOMPARE(title, QStringLiteral("ファイルを開く"));
    QVERIFY(browsed);
    QVERIFY2(opened.empty(), qPrintable(QStringList(opened.begin(), opened.end()).join(", ")));
    QVERIFY2(longest < 1000, qPrintable(QString("polling stopped for %1 ms").arg(longest)));
    QVERIFY(ticks > 20);
    QVERIFY(!values.Loading());
  }
#endif

  void opensFromTheContextMenuAndCtrlDLeavingTheMainWindowAsDesigned() {
    Workspace workspace;
    FixedClock clock;
    const QString ini = workspace.WriteIni();
    MainWindow program({.iniPath = ini.toStdString(), .clock = &clock});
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
