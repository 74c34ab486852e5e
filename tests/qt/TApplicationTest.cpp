#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <vector>

#include "qt/TApplication.h"

using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 10000;
constexpr int kCloseAnywayMs = 5000;

struct SeenBox {
  QString title;
  QMessageBox::Icon icon;
  QString text;
  QMessageBox::StandardButtons standardButtons;
  qsizetype buttonCount;
};

// Watches for the modal message box and presses its OK button once `ready` agrees
// (or after a fallback delay, so that a failing test still ends).
class BoxCloser final : public QObject {
 public:
  explicit BoxCloser(QObject* parent, std::function<bool(QMessageBox&)> ready = {})
      : QObject(parent), ready_(std::move(ready)), poll_(this) {
    connect(&poll_, &QTimer::timeout, this, &BoxCloser::Poll);
    poll_.start(10ms);
  }
  std::vector<SeenBox> seen;

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    if (current_ != box) {
      current_ = box;
      openedFor_.start();
    }
    if (ready_ && !ready_(*box) && openedFor_.elapsed() < kCloseAnywayMs) return;
    seen.push_back({box->windowTitle(), box->icon(), box->text(), box->standardButtons(),
                    box->buttons().size()});
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
    } else {
      box->reject();
    }
  }

  std::function<bool(QMessageBox&)> ready_;
  QTimer poll_;
  QPointer<QMessageBox> current_;
  QElapsedTimer openedFor_;
};

using Raise = std::function<void(TApplication&)>;

}  // namespace

Q_DECLARE_METATYPE(Raise)

class TApplicationTest : public QObject {
  Q_OBJECT
 private slots:
  void titleFromExecutable_data();
  void titleFromExecutable();
  void titleNamesTheApplication();
  void periodRule_data();
  void periodRule();
  void errorBox_data();
  void errorBox();
  void oneBoxAtATime();
  void timersGoOnWhileBoxIsOpen();
  void showErrorNowReturnsAfterTheBox();
  void showErrorNowTakesThePlaceOfAQueuedBox();
  void boxOfAnEndedApplicationIsDropped();
};

void TApplicationTest::titleFromExecutable_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("title");
  QTest::newRow("upper case with extension") << "/x/TELVARO.EXE"
                                             << "Telvaro";
  QTest::newRow("no extension") << "/x/Telvaro"
                                << "Telvaro";
  QTest::newRow("first dot ends it, first character kept") << "/x/my.prog.exe"
                                                           << "my";
  QTest::newRow("first character kept") << "/x/telvaro"
                                        << "telvaro";
  QTest::newRow("mixed case") << "/opt/bin/TelVaro.Bin"
                              << "Telvaro";
  QTest::newRow("dot in directory") << "/a.b/TOOL"
                                    << "Tool";
  QTest::newRow("no directory") << "MONITOR.EXE"
                                << "Monitor";
  QTest::newRow("non-ASCII") << "/x/ÉCOLE.EXE"
                             << "École";
  QTest::newRow("hidden file") << "/x/.hidden"
                               << "";
}

void TApplicationTest::titleFromExecutable() {
  QFETCH(QString, path);
  QFETCH(QString, title);
  QCOMPARE(TApplication::TitleFor(path), title);
}

// The window system's taskbar reads the window class from the application name.
void TApplicationTest::titleNamesTheApplication() {
  TApplication application(QStringLiteral("Monitor"));
  QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Monitor"));
}

void TApplicationTest::periodRule_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  QTest::newRow("letter") << "Host Lookup Canceled"
                          << "Host Lookup Canceled.";
  QTest::newRow("digit") << "Error 10060"
                         << "Error 10060.";
  QTest::newRow("slash sorts after") << "a/"
                                     << "a/.";
  QTest::newRow("period") << "Done."
                          << "Done.";
  QTest::newRow("hyphen sorts before") << "a-"
                                       << "a-";
  QTest::newRow("exclamation") << "Stop!"
                               << "Stop!";
  QTest::newRow("space") << "trailing "
                         << "trailing ";
  QTest::newRow("empty") << ""
                         << "";
  QTest::newRow("Japanese") << "タイマーを取得できません"
                            << "タイマーを取得できません.";
  QTest::newRow("Japanese full stop") << "終了。"
                                      << "終了。.";
  QTest::newRow("beyond the BMP") << "x😀"
                                  << "x😀.";
}

void TApplicationTest::periodRule() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  QCOMPARE(TApplication::MessageText(message), shown);
}

void TApplicationTest::errorBox_data() {
  QTest::addColumn<Raise>("raise");
  QTest::addColumn<QString>("text");
  QTest::newRow("message") << Raise([](TApplication& app) { app.ShowError("Null Remote Address"); })
                           << "Null Remote Address.";
  QTest::newRow("exception in a handler") << Raise([](TApplication& app) {
    app.Guard([] { throw std::runtime_error("タイマーを取得できません"); });
  }) << "タイマーを取得できません.";
  QTest::newRow("unknown error") << Raise([](TApplication& app) { app.Guard([] { throw 7; }); })
                                 << "Unknown error.";
  QTest::newRow("ends with period")
      << Raise([](TApplication& app) { app.ShowError("Done."); }) << "Done.";
}

void TApplicationTest::errorBox() {
  QFETCH(Raise, raise);
  QFETCH(QString, text);
  TApplication app(TApplication::TitleFor("/x/TELVARO.EXE"));
  BoxCloser closer(this);
  raise(app);
  QVERIFY2(QApplication::activeModalWidget() == nullptr, "the box opened inside the handler");
  QVERIFY(app.BoxOpen());
  QTRY_COMPARE_WITH_TIMEOUT(closer.seen.size(), std::size_t{1}, kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(!app.BoxOpen(), kWaitMs);
  const SeenBox& box = closer.seen.front();
  QCOMPARE(box.title, QStringLiteral("Telvaro"));
  QCOMPARE(box.icon, QMessageBox::Critical);
  QCOMPARE(box.text, text);
  QCOMPARE(box.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(box.buttonCount, qsizetype{1});
}

void TApplicationTest::oneBoxAtATime() {
  TApplication app("Telvaro");
  QStringList sink;
  app.SetNestedErrorSink([&](const QString& text) { sink << text; });
  BoxCloser closer(this, [&](QMessageBox& box) {
    if (box.text() == "first.") {
      app.ShowError("while open");
      return QApplication::activeModalWidget() == &box;
    }
    return true;
  });

  app.ShowError("first");
  app.ShowError("queued");
  QCOMPARE(sink, QStringList{"queued."});
  QTRY_COMPARE_WITH_TIMEOUT(closer.seen.size(), std::size_t{1}, kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(!app.BoxOpen(), kWaitMs);
  QCOMPARE(closer.seen[0].text, QStringLiteral("first."));
  QCOMPARE(sink, (QStringList{"queued.", "while open."}));

  app.ShowError("after");
  QTRY_COMPARE_WITH_TIMEOUT(closer.seen.size(), std::size_t{2}, kWaitMs);
  QCOMPARE(closer.seen[1].text, QStringLiteral("after."));
  QTRY_VERIFY_WITH_TIMEOUT(!app.BoxOpen(), kWaitMs);
  QTest::qWait(200);
  QCOMPARE(closer.seen.size(), std::size_t{2});
  QCOMPARE(sink.size(), 2);
}

void TApplicationTest::timersGoOnWhileBoxIsOpen() {
  // A plain QTimer is not fired again while its own slot runs: a box exec'd
  // inside that slot would stop it for as long as the box is open.
  TApplication app("Telvaro");
  QStringList sink;
  app.SetNestedErrorSink([&](const QString& text) { sink << text; });
  QTimer ticker(this);
  int ticks = 0;
  int ticksWhileOpen = 0;
  connect(&ticker, &QTimer::timeout, this, [&] {
    ++ticks;
    if (QApplication::activeModalWidget() != nullptr) ++ticksWhileOpen;
    app.Guard([] { throw std::runtime_error("Host Lookup Canceled"); });
  });
  BoxCloser closer(this, [&](QMessageBox&) { return ticksWhileOpen >= 5; });
  ticker.start(20ms);
  QTRY_COMPARE_WITH_TIMEOUT(closer.seen.size(), std::size_t{1}, kWaitMs);
  ticker.stop();
  QVERIFY2(ticksWhileOpen >= 5, "the timer stalled while the box was open");
  QVERIFY(!sink.isEmpty());
  QCOMPARE(sink.front(), QStringLiteral("Host Lookup Canceled."));
}

void TApplicationTest::showErrorNowReturnsAfterTheBox() {
  TApplication app("Telvaro");
  BoxCloser closer(this);
  app.ShowErrorNow("Cannot write the settings");
  QCOMPARE(closer.seen.size(), std::size_t{1});
  QCOMPARE(closer.seen[0].text, QStringLiteral("Cannot write the settings."));
  QCOMPARE(closer.seen[0].title, QStringLiteral("Telvaro"));
  QVERIFY(!app.BoxOpen());
}

void TApplicationTest::showErrorNowTakesThePlaceOfAQueuedBox() {
  TApplication app("Telvaro");
  QStringList sink;
  app.SetNestedErrorSink([&](const QString& text) { sink << text; });
  int mostOpen = 0;
  BoxCloser closer(this, [&](QMessageBox&) {
    int open = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible()) ++open;
    }
    mostOpen = std::max(mostOpen, open);
    return true;
  });
  app.ShowError("tick error");  // queued, not yet shown
  app.ShowErrorNow("save error");
  QCOMPARE(closer.seen.size(), std::size_t{1});
  QCOMPARE(closer.seen[0].text, QStringLiteral("save error."));
  QCOMPARE(sink, QStringList{"tick error."});
  QTest::qWait(300);
  QVERIFY2(closer.seen.size() == 1, "the queued box opened after all");
  QCOMPARE(mostOpen, 1);
  QVERIFY(!app.BoxOpen());
}

void TApplicationTest::boxOfAnEndedApplicationIsDropped() {
  BoxCloser closer(this);
  {
    TApplication ended("Ended");
    QCOMPARE(TApplication::Instance(), &ended);
    ended.ShowError("never shown");
  }
  QCOMPARE(TApplication::Instance(), nullptr);
  TApplication live("Live");
  QCOMPARE(TApplication::Instance(), &live);
  QTest::qWait(300);
  QVERIFY(closer.seen.empty());
  live.ShowError("shown");
  QTRY_COMPARE_WITH_TIMEOUT(closer.seen.size(), std::size_t{1}, kWaitMs);
  QCOMPARE(closer.seen[0].title, QStringLiteral("Live"));
}

QTEST_MAIN(TApplicationTest)
#include "TApplicationTest.moc"
