// The main window wired to the real poll cycle, timers and socket on loopback:
// start-up, Run and Stop, the error display, polling under a modal dialog, and the close.
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <functional>
#include <optional>

#include "qt/TButton.h"
#include "qt/TSpinEdit.h"
#include "qt/TTimer.h"
#include "qt/TelvaroIcon.h"
#include "qt/Unit1.h"
#include "qt/Unit2.h"
#include "qt/Unit3.h"
#include "tests/support/UiTestSupport.h"

using namespace uitest;

namespace {

// Presses "設定", lets edit() change the fields, then presses OK.
bool ChangeSettings(MainWindow& program, const std::function<void(TForm2&)>& edit) {
  ModalAnswer modal([&](QWidget* w) { return qobject_cast<TForm2*>(w) != nullptr; },
                    [&](QWidget* w) {
                      auto* form2 = qobject_cast<TForm2*>(w);
                      edit(*form2);
                      form2->Button1->click();
                    });
  program.form1.Button4->click();
  return modal.Done();
}

bool IsErrorBox(QWidget* widget) {
  return !MessageBoxText(widget).isEmpty();
}

QString Status(const MainWindow& program) {
  return program.form1.Edit2->text();
}

// Answers any error box but first, so that a second box fails the test at once
// instead of blocking it inside first's answer.
class SecondBox {
 public:
  explicit SecondBox(QWidget* first)
      : answer_([first](QWidget* w) { return w != first && IsErrorBox(w); },
                [text = text_](QWidget* w) {
                  *text = MessageBoxText(w);
                  ClickMessageBoxOk(w);
                },
                20s) {}
  bool Opened() const { return answer_.Done(); }
  QString Text() const { return *text_; }

 private:
  std::shared_ptr<QString> text_ = std::make_shared<QString>();
  ModalAnswer answer_;
};

// A name lookup that finds no host, counting how often it is asked.
telvaro::HostResolver NoHost(int& lookups) {
  return [&lookups](const std::string&) -> std::optional<std::uint32_t> {
    ++lookups;
    return std::nullopt;
  };
}

// The next error box, answered with OK once `during` has run while it is open: what it
// said, and whether a second box came meanwhile (there is one box at a time).
class FirstBox {
 public:
  FirstBox(std::function<void(const SecondBox&)> during, std::chrono::milliseconds limit)
      : answer_(
            IsErrorBox,
            [this, during = std::move(during)](QWidget* w) {
              text = MessageBoxText(w);
              const SecondBox second(w);
              during(second);
              boxesWhileOpen = VisibleMessageBoxes();
              secondOpened = second.Opened();
              secondText = second.Text();
              ClickMessageBoxOk(w);
            },
            limit) {}
  bool Done() const { return answer_.Done(); }

  QString text;
  bool secondOpened = false;
  QString secondText;
  int boxesWhileOpen = 0;

 private:
  ModalAnswer answer_;
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void startUp() {
    Workspace workspace;
    FixedClock clock;
    const QString ini = workspace.WriteIni({"PortNo=6000", "DeviceNum=4"});
    MainWindow program({.iniPath = ini.toStdString(), .clock = &clock});
    TForm1& form = program.form1;
    QCOMPARE(form.windowTitle(), QStringLiteral("Telvaro Ver 0.1 2004-01-03"));
    QCOMPARE(form.Settings().IPAddress, std::string("127.0.0.1"));
    QCOMPARE(form.Settings().PortNo, 6000);
    QCOMPARE(form.Settings().DeviceNum, 4);
    QCOMPARE(form.Settings().Interval, 1);
    QCOMPARE(form.LogFileName(), std::string("2004-01-03 14-05-09.csv"));
    QVERIFY(form.Button2->isEnabled());
    QVERIFY(form.Button3->isEnabled());
    QVERIFY(!form.Label1->isVisible());
    QVERIFY(form.Edit2->text().isEmpty());
    QVERIFY(!form.Timer1->Enabled());
    QVERIFY(!form.Timer2->Enabled());
    // The dialogs are made when first opened.
    QVERIFY(form.findChild<TForm2*>() == nullptr);
    QVERIFY(form.findChild<TForm3*>() == nullptr);
    // The status line comes first in tab order but is no tab stop.
    QVERIFY(Activate(&form));
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(form.Button4),
                              5000);
  }

  void statusLineShowsTextFromStart_data() {
    QTest::addColumn<bool>("whileBoxOpen");
    QTest::newRow("status text") << false;
    QTest::newRow("error while a box is open") << true;
  }

  // A text wider than the field shows from its first character, which says what
  // happened; a click and Ctrl+A, Ctrl+C still copy it whole.
  void statusLineShowsTextFromStart() {
    QFETCH(bool, whileBoxOpen);
    Workspace workspace;
    FixedClock clock;
    MainWindow program({.iniPath = workspace.WriteIni().toStdString(), .clock = &clock});
    TForm1& form = program.form1;
    QVERIFY(Activate(&form));
    const QString text = QStringLiteral("Error: C05BH See QJ71E71-100 manual.");
    QVERIFY(form.Edit2->fontMetrics().horizontalAdvance(text) > form.Edit2->width());
    form.Program().SetStatusText("short");
    if (whileBoxOpen) {
      ModalAnswer box(IsErrorBox, [](QWidget* w) { ClickMessageBoxOk(w); });
      ErrorDisplay().Errors().Show("first");
      ErrorDisplay().Errors().Show(text.toStdString());
      QVERIFY(WaitUntil([&] { return box.Done(); }));
      QVERIFY(Activate(&form));
    } else {
      form.Program().SetStatusText(text.toStdString());
    }
    QCOMPARE(form.Edit2->text(), text);
    QCOMPARE(FirstShownPosition(form.Edit2), 0);

    QTest::mouseClick(form.Edit2, Qt::LeftButton);
    QTest::keyClick(form.Edit2, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(form.Edit2, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
  }

  void repeatedStatusTextKeepsTheUsersSelection() {
    // A timeout repeats its text every second; a user selecting it to copy must keep it.
    Workspace workspace;
    MainWindow program({.iniPath = workspace.WriteIni().toStdString()});
    TForm1& form = program.form1;
    const std::string timeout = "UDP-Unresponced. Retrying.";
    form.Program().SetStatusText(timeout);
    form.Edit2->selectAll();
    form.Program().SetStatusText(timeout);
    QCOMPARE(form.Edit2->text(), QString::fromStdString(timeout));
    QCOMPARE(form.Edit2->selectedText(), QString::fromStdString(timeout));
    form.Program().SetStatusText("");
    QVERIFY(form.Edit2->text().isEmpty());
    QVERIFY(!form.Edit2->hasSelectedText());
  }

  void runAndStop() {
    Workspace workspace;
    FixedClock clock;
    SilentPeer peer;
    const QString ini =
        workspace.WriteIni({QString("PortNo=%1").arg(peer.Port()), "Interval=0", "TimeOut=100"});
    MainWindow program({.iniPath = ini.toStdString(), .clock = &clock});
    TForm1& form = program.form1;

    form.Program().SetStatusText("left over");
    form.Button3->click();  // Stop before any Run
    QVERIFY(form.Button2->isEnabled());
    QVERIFY(!form.Button3->isEnabled());
    QVERIFY(!form.Label1->isVisible());
    QCOMPARE(Status(program), QString());

    form.Button2->click();
    QVERIFY(!form.Button2->isEnabled());
    QVERIFY(form.Button3->isEnabled());
    QVERIFY(form.Label1->isVisible());
    QCOMPARE(form.Label1->text(), QStringLiteral("実行中"));
    QVERIFY(WaitUntil([&] { return peer.Requests() == 1; }));
    // The peer stays silent: the reply timeout reports, and Interval 0 sends nothing more.
    QVERIFY(WaitUntil([&] { return Status(program) == "UDP-Unresponced. Retrying."; }));
    QTest::qWait(300);
    QCOMPARE(peer.Requests(), 1);

    form.Button3->click();
    QVERIFY(form.Button2->isEnabled());
    QVERIFY(!form.Button3->isEnabled());
    QVERIFY(!form.Label1->isVisible());
    QCOMPARE(Status(program), QString());
  }

  void runWithUnresolvableHostStaysIdle() {
    Workspace workspace;
    FixedClock clock;
    int lookups = 0;
    const QString ini = workspace.WriteIni({"Interval=1"});
    MainWindow program(
        {.iniPath = ini.toStdString(), .clock = &clock, .resolver = NoHost(lookups)});
    TForm1& form = program.form1;
    QVERIFY(ChangeSettings(program, [](TForm2& f) { f.Edit1->setText("plc-a"); }));
    QCOMPARE(form.Settings().IPAddress, std::string("plc-a"));

    QString text, title;
    QImage icon;
    ModalAnswer box(IsErrorBox, [&](QWidget* w) {
      text = MessageBoxText(w);
      title = w->windowTitle();
      icon = w->windowIcon().pixmap(32, 32).toImage();
      ClickMessageBoxOk(w);
    });
    form.Button2->click();
    QVERIFY(WaitUntil([&] { return box.Done(); }));
    QCOMPARE(text, QStringLiteral("Host Lookup Canceled."));
    QCOMPARE(title, QString::fromLatin1(kTitle));
    // The box is one of the program's windows too: its icon on the taskbar.
    QCOMPARE(icon, TelvaroIcon().toImage());
    QCOMPARE(lookups, 2);  // the invalid-host event, then one more try
    QCOMPARE(Status(program), QStringLiteral("UDP-InvalidHost"));
    QVERIFY(form.Button2->isEnabled());
    QVERIFY(!form.Label1->isVisible());
    QVERIFY(!form.Timer1->Enabled());
    QVERIFY(!form.Timer2->Enabled());
  }

  // One box at a time: while it is open, the next ticks' errors go to the status
  // line, and the interval timer keeps retrying.
  void tickErrorsWhileBoxOpenGoToStatusLine() {
    Workspace workspace;
    FixedClock clock;
    SilentPeer peer;
    int lookups = 0;
    const QString ini =
        workspace.WriteIni({QString("PortNo=%1").arg(peer.Port()), "Interval=1", "TimeOut=100"});
    MainWindow program(
        {.iniPath = ini.toStdString(), .clock = &clock, .resolver = NoHost(lookups)});
    TForm1& form = program.form1;
    form.Button2->click();
    QVERIFY(WaitUntil([&] { return peer.Requests() == 1; }));
    QVERIFY(ChangeSettings(program, [](TForm2& f) { f.Edit1->setText("plc-a"); }));

    bool nestedReported = false;
    FirstBox box(
        [&](const SecondBox& second) {
          const int before = lookups;
          form.Program().SetStatusText("");
          WaitUntil(
              [&] {
                nestedReported =
                    lookups >= before + 4 && Status(program) == "Host Lookup Canceled.";
                return nestedReported || second.Opened();
              },
              8s);
        },
        15s);
    QVERIFY(WaitUntil([&] { return box.Done(); }, 30s));
    QCOMPARE(box.text, QStringLiteral("Host Lookup Canceled."));
    QVERIFY2(!box.secondOpened, qPrintable(box.secondText));
    QVERIFY(nestedReported);
    QCOMPARE(box.boxesWhileOpen, 1);
    QVERIFY(form.Timer1->Enabled());
    QVERIFY(!form.Button2->isEnabled());
    form.Button3->click();
  }

  // The log file that cannot be made is one box too: while it is open, the next
  // replies' errors go to the status line and polling goes on; once the file can
  // be made, logging resumes.
  void logFileErrorsWhileBoxOpenGoToStatusLine() {
    Workspace workspace;
    FixedClock clock;
    Simulator simulator;
    QVERIFY(simulator.Port() != 0);
    const QString ini = workspace.WriteIni(
        {QString("PortNo=%1").arg(simulator.Port()), "Interval=1", "TimeOut=1000"});
    MainWindow program({.iniPath = ini.toStdString(), .clock = &clock});
    TForm1& form = program.form1;
    const QString name = QString::fromStdString(form.LogFileName());
    QVERIFY(QDir(workspace.Path("")).mkdir(name));
    const QString error = QString("ファイル %1 を作成できません.").arg(name);

    int nestedReports = 0;
    FirstBox box(
        [&](const SecondBox& second) {
          // Each reply clears the status line before it fails to log.
          for (int reply = 0; reply < 2 && !second.Opened(); ++reply) {
            form.Program().SetStatusText("");
            if (!WaitUntil([&] { return Status(program) == error || second.Opened(); }, 8s)) break;
            if (!second.Opened()) ++nestedReports;
          }
        },
        10s);
    form.Button2->click();
    QVERIFY(WaitUntil([&] { return box.Done(); }, 30s));
    QCOMPARE(box.text, error);
    QVERIFY2(!box.secondOpened, qPrintable(box.secondText));
    QCOMPARE(nestedReports, 2);
    QCOMPARE(box.boxesWhileOpen, 1);
    QVERIFY(form.Timer1->Enabled());
    QVERIFY(!form.Button2->isEnabled());

    QVERIFY(QDir(workspace.Path("")).rmdir(name));
    QVERIFY(WaitUntil([&] { return !CsvLines(workspace.Path(name)).isEmpty(); }, 8s));
    form.Button3->click();
  }

  // Polling and logging go on while the settings dialog is open; OK applies from the
  // next request, and closing while running saves what the dialog changed.
  void pollingGoesOnUnderSettingsDialogAndCloseSaves() {
    Workspace workspace;
    FixedClock clock;
    Simulator simulator;
    QVERIFY(simulator.Port() != 0);
    const QString ini =
        workspace.WriteIni({QString("PortNo=%1").arg(simulator.Port()), "Interval=1",
                            "TimeOut=1000", "DeviceName=9", "DeviceStart=0", "DeviceNum=2"});
    MainWindow program({.iniPath = ini.toStdString(), .clock = &clock});
    TForm1& form = program.form1;
    const QString csv = workspace.Path(QString::fromStdString(form.LogFileName()));

    form.Button2->click();
    QVERIFY(WaitUntil([&] { return CsvLines(csv).size() >= 1; }));

    qsizetype whenOpened = 0;
    bool grewWhileOpen = false;
    QVERIFY(ChangeSettings(program, [&](TForm2& f) {
      whenOpened = CsvLines(csv).size();
      grewWhileOpen = WaitUntil([&] { return CsvLines(csv).size() >= whenOpened + 2; }, 8s);
      f.SpinEdit5->SetText("3");
    }));
    QVERIFY(grewWhileOpen);
    QCOMPARE(form.Settings().DeviceNum, 3);
    // D0 counts the simulator's requests, so good replies log rising values.
    const QRegularExpression three(R"(^2004-01-03,14:05:09,(\d+),-?\d+,-?\d+$)");
    QVERIFY(WaitUntil(
        [&] { return three.match(CsvLines(csv).value(CsvLines(csv).size() - 1)).hasMatch(); }, 5s));
    const QStringList lines = CsvLines(csv);
    const QRegularExpression two(R"(^2004-01-03,14:05:09,(\d+),-?\d+$)");
    QVERIFY(two.match(lines.first()).hasMatch());
    QVERIFY(three.match(lines.last()).captured(1).toInt() >
            two.match(lines.first()).captured(1).toInt());

    QVERIFY(!form.Button2->isEnabled());
    form.Button1->click();
    QVERIFY(!form.isVisible());
    const QString saved = workspace.ReadFile("Telvaro.ini");
    QVERIFY2(saved.contains("DeviceNum=3\r\n"), qPrintable(saved));
    QVERIFY(saved.contains(QString("PortNo=%1\r\n").arg(simulator.Port())));
    QVERIFY(saved.contains("IPAddress=127.0.0.1\r\n"));
  }

  void failedSaveIsReported() {
    Workspace workspace;
    FixedClock clock;
    QVERIFY(QDir(workspace.Path("")).mkdir("gone"));
    const QString ini = workspace.WriteIni({}, "gone/Telvaro.ini");
    MainWindow program({.iniPath = ini.toStdString(), .clock = &clock});
    QVERIFY(QDir(workspace.Path("gone")).removeRecursively());

    QString text, title;
    ModalAnswer box(IsErrorBox, [&](QWidget* w) {
      text = MessageBoxText(w);
      title = w->windowTitle();
      ClickMessageBoxOk(w);
    });
    program.form1.close();
    QVERIFY(box.Done());
    QCOMPARE(text, QString("ファイル %1 に書き込めません.").arg(ini));
    QCOMPARE(title, QString::fromLatin1(kTitle));
    QVERIFY(!program.form1.isVisible());
  }
};

TELVARO_UI_TEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
