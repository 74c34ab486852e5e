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

#include "runtime/Errors.h"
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

// The display's rules are tested in tests/present; here, what the Qt side adds: the box
// itself, posted to Qt's loop, with timers going on while it is open.
class TApplicationTest : public QObject {
  Q_OBJECT
 private slots:
  void titleNamesTheApplication();
  void errorBox_data();
  void errorBox();
  void oneBoxAtATime();
  void timersGoOnWhileBoxIsOpen();
  void showErrorNowReturnsAfterTheBox();
  void boxOfAnEndedApplicationIsDropped();
};

// The window system's taskbar reads the window class from the application name.
void TApplicationTest::titleNamesTheApplication() {
  TApplication application("Monitor");
  QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Monitor"));
}

void TApplicationTest::errorBox_data() {
  QTest::addColumn<Raise>("raise");
  QTest::addColumn<QString>("text");
  QTest::newRow("message") << Raise([](TApplication& app) {
    app.Errors().Show("Null Remote Address");
  }) << "Null Remote Address.";
  QTest::newRow("exception in a handler")
      << Raise([](TApplication& app) { app.Errors().Guard([] { throw telvaro::ETimerError(); }); })
      << "タイマーを取得できません.";
  QTest::newRow("unknown error") << Raise([](TApplication& app) {
    app.Errors().Guard([] { throw 7; });
  }) << "Unknown error.";
}

void TApplicationTest::errorBox() {
  QFETCH(Raise, raise);
  QFETCH(QString, text);
  TApplication app(telvaro::ErrorDisplay::TitleFor("/x/TELVARO.EXE"));
  BoxCloser closer(this);
  raise(app);
  QVERIFY2(QApplication::activeModalWidget() == nullptr, "the box opened inside the handler");
  QVERIFY(app.Errors().BoxOpen());
  QTRY_COMPARE_WITH_TIMEOUT(closer.seen.size(), std::size_t{1}, kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(!app.Errors().BoxOpen(), kWaitMs);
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
  app.Errors().SetNestedErrorSink(
      [&](const std::string& text) { sink << QString::fromStdString(text); });
  BoxCloser closer(this, [&](QMessageBox& box) {
    if (box.text() == "first.") {
      app.Errors().Show("while open");
      return QApplication::activeModalWidget() == &box;
    }
    return true;
  });

  app.Errors().Show("first");
  app.Errors().Show("queued");
  QCOMPARE(sink, QStringList{"queued."});
  QTRY_COMPARE_WITH_TIMEOUT(closer.seen.size(), std::size_t{1}, kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(!app.Errors().BoxOpen(), kWaitMs);
  QCOMPARE(closer.seen[0].text, QStringLiteral("first."));
  QCOMPARE(sink, (QStringList{"queued.", "while open."}));
  QTest::qWait(200);
  QCOMPARE(closer.seen.size(), std::size_t{1});
}

void TApplicationTest::timersGoOnWhileBoxIsOpen() {
  // A plain QTimer is not fired again while its own slot runs: a box exec'd
  // inside that slot would stop it for as long as the box is open.
  TApplication app("Telvaro");
  QStringList sink;
  app.Errors().SetNestedErrorSink(
      [&](const std::string& text) { sink << QString::fromStdString(text); });
  QTimer ticker(this);
  int ticks = 0;
  int ticksWhileOpen = 0;
  connect(&ticker, &QTimer::timeout, this, [&] {
    ++ticks;
    if (QApplication::activeModalWidget() != nullptr) ++ticksWhileOpen;
    app.Errors().Guard([] { throw telvaro::ESockError(telvaro::TextId::kHostLookupCanceled); });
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
  app.Errors().ShowNow("Cannot write the settings");
  QCOMPARE(closer.seen.size(), std::size_t{1});
  QCOMPARE(closer.seen[0].text, QStringLiteral("Cannot write the settings."));
  QCOMPARE(closer.seen[0].title, QStringLiteral("Telvaro"));
  QVERIFY(!app.Errors().BoxOpen());
}

void TApplicationTest::boxOfAnEndedApplicationIsDropped() {
  BoxCloser closer(this);
  {
    TApplication ended("Ended");
    ended.Errors().Show("never shown");
  }
  TApplication live("Live");
  QTest::qWait(300);
  QVERIFY(closer.seen.empty());
  live.Errors().Show("shown");
  QTRY_COMPARE_WITH_TIMEOUT(closer.seen.size(), std::size_t{1}, kWaitMs);
  QCOMPARE(closer.seen[0].title, QStringLiteral("Live"));
}

QTEST_MAIN(TApplicationTest)
#include "TApplicationTest.moc"
