/*
 * Tests TTimer, which calls OnTimer every Interval milliseconds while Enabled; it starts disabled
 * with Interval 1000. Each test sets OnTimer to record tick times or counts and changes Interval
 * or Enabled at set moments or from inside the callback. It then waits in the event loop. The
 * tests check that writes leaving the settings unchanged don't restart the countdown, while real
 * changes do. They also check that interval 0 never fires, that intervals of 2^31 and more don't
 * wrap into short ones, and that a wait split into pieces never ends early. Finally, arming on a
 * thread without an event dispatcher throws.
 */
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qt/TTimer.h"

using namespace std::chrono_literals;

namespace {

constexpr int kLongWaitMs = 10000;
// 2^31 + 5 = 2147483653, which a signed 32-bit int can't hold.
constexpr std::uint32_t kAbove31 = (1u << 31) + 5;

using TimerAction = std::function<void(TTimer&)>;

// Records the moments of every tick, measured from the moment it was enabled.
struct TickLog {
  // Each test starts clock just before SetEnabled(true), so each entry in ticks is a time since
  // enabling.
  QElapsedTimer clock;
  std::vector<qint64> ticks;
  void Attach(TTimer& timer) {
    timer.OnTimer = [this] { ticks.push_back(clock.elapsed()); };
  }
};

}  // namespace

// Registers TimerAction so a test data column can hold it.
Q_DECLARE_METATYPE(TimerAction)

class TTimerTest : public QObject {
  Q_OBJECT
 private slots:
  void writesDuringCountdown_data();
  void writesDuringCountdown();
  void zeroIntervalNeverFires();
  void longIntervalsDoNotWrap_data();
  void longIntervalsDoNotWrap();
  void chunkedWaitNeverFiresEarly();
  void changesFromInsideTheEvent_data();
  void changesFromInsideTheEvent();
  void refusedTimerThrows();
};

// In each row the write comes 1000 ms into a 2000 ms countdown; newInterval is the countdown
// expected after a restart.
void TTimerTest::writesDuringCountdown_data() {
  QTest::addColumn<TimerAction>("write");
  QTest::addColumn<bool>("restarts");
  QTest::addColumn<int>("newInterval");
  QTest::newRow("same interval") << TimerAction([](TTimer& t) { t.SetInterval(2000); }) << false
                                 << 2000;
  QTest::newRow("same enabled") << TimerAction([](TTimer& t) { t.SetEnabled(true); }) << false
                                << 2000;
  QTest::newRow("new interval") << TimerAction([](TTimer& t) { t.SetInterval(1800); }) << true
                                << 1800;
  // Even a change and change back restarts, though the interval ends where it began.
  QTest::newRow("new interval and back") << TimerAction([](TTimer& t) {
    t.SetInterval(1800);
    t.SetInterval(2000);
  }) << true << 2000;
  QTest::newRow("off and on") << TimerAction([](TTimer& t) {
    t.SetEnabled(false);
    t.SetEnabled(true);
  }) << true << 2000;
}

void TTimerTest::writesDuringCountdown() {
  QFETCH(TimerAction, write);
  QFETCH(bool, restarts);
  QFETCH(int, newInterval);

  TTimer timer(this);
  TickLog log;
  log.Attach(timer);
  timer.SetInterval(2000);
  log.clock.start();
  timer.SetEnabled(true);
  qint64 writtenAt = -1;
  QTimer::singleShot(1000ms, this, [&] {
    writtenAt = log.clock.elapsed();
    write(timer);
  });
  QTRY_VERIFY_WITH_TIMEOUT(!log.ticks.empty(), kLongWaitMs);
  QVERIFY(writtenAt >= 0);
  QVERIFY(writtenAt <= log.ticks.front());
  if (restarts) {
    // Example: written at 1000 ms with 1800 set, the first tick may come no sooner than 2800 ms.
    QVERIFY2(log.ticks.front() >= writtenAt + newInterval, "a restarted countdown ended early");
  } else {
    QVERIFY(log.ticks.front() >= 2000);
    // Without a restart, the tick lands between 2000 ms and writtenAt + 2000, about 3000 ms.
    QVERIFY2(log.ticks.front() < writtenAt + 2000, "the countdown was restarted");
  }
}

void TTimerTest::zeroIntervalNeverFires() {
  TTimer timer(this);
  QCOMPARE(timer.Interval(), 1000u);
  QCOMPARE(timer.Enabled(), false);
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };

  timer.SetInterval(30);
  QTest::qWait(300);
  QCOMPARE(ticks, 0);  // created disabled

  // Interval 0 stops ticking but leaves Enabled true; setting 30 later resumes ticking.
  timer.SetInterval(0);
  timer.SetEnabled(true);
  QTest::qWait(300);
  QCOMPARE(ticks, 0);
  QVERIFY(timer.Enabled());

  timer.SetInterval(30);
  QTRY_VERIFY_WITH_TIMEOUT(ticks >= 2, kLongWaitMs);
  timer.SetInterval(0);
  const int before = ticks;
  QTest::qWait(300);
  QCOMPARE(ticks, before);
}

void TTimerTest::longIntervalsDoNotWrap_data() {
  QTest::addColumn<std::uint32_t>("interval");
  QTest::newRow("2^31 - 1") << std::uint32_t{0x7FFFFFFF};
  QTest::newRow("2^31 + 5") << kAbove31;
  QTest::newRow("2^32 - 1") << std::uint32_t{0xFFFFFFFF};
}

void TTimerTest::longIntervalsDoNotWrap() {
  QFETCH(std::uint32_t, interval);
  TTimer timer(this);
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  timer.SetInterval(interval);
  timer.SetEnabled(true);
  // 400 ms is long enough to show an interval that had wrapped into a short one.
  QTest::qWait(400);
  QCOMPARE(ticks, 0);
  // The interval reads back whole, not cut to fewer bits.
  QCOMPARE(timer.Interval(), interval);
  QVERIFY(timer.Enabled());
}

void TTimerTest::chunkedWaitNeverFiresEarly() {
  // Pieces of 20 ms stand in for the pieces of a wait longer than QTimer can take.
  TTimer timer(this, 20ms);
  TickLog log;
  log.Attach(timer);
  timer.SetInterval(400);
  log.clock.start();
  timer.SetEnabled(true);
  QTRY_VERIFY_WITH_TIMEOUT(log.ticks.size() >= 2, kLongWaitMs);
  // The second tick at 800 ms or later shows the pieces of the second wait don't fall short
  // either.
  QVERIFY2(log.ticks[0] >= 400, "fired before the interval was over");
  QVERIFY2(log.ticks[1] >= 800, "the second tick came before its deadline");
}

// Each row gives the interval, the reaction run inside the first tick, whether ticks go on, and
// the least gap between the first two ticks.
void TTimerTest::changesFromInsideTheEvent_data() {
  QTest::addColumn<int>("interval");
  QTest::addColumn<TimerAction>("reaction");
  QTest::addColumn<bool>("firesAgain");
  QTest::addColumn<int>("minGap");
  QTest::newRow("disable") << 30 << TimerAction([](TTimer& t) { t.SetEnabled(false); }) << false
                           << 0;
  QTest::newRow("zero interval") << 30 << TimerAction([](TTimer& t) { t.SetInterval(0); }) << false
                                 << 0;
  QTest::newRow("longer interval")
      << 30 << TimerAction([](TTimer& t) { t.SetInterval(400); }) << true << 400;
  QTest::newRow("same interval") << 30 << TimerAction([](TTimer& t) { t.SetInterval(30); }) << true
                                 << 0;
  // Off and on inside the callback restarts a full 300 ms countdown.
  QTest::newRow("off and on") << 300 << TimerAction([](TTimer& t) {
    t.SetEnabled(false);
    t.SetEnabled(true);
  }) << true << 300;
}

void TTimerTest::changesFromInsideTheEvent() {
  QFETCH(int, interval);
  QFETCH(TimerAction, reaction);
  QFETCH(bool, firesAgain);
  QFETCH(int, minGap);

  TTimer timer(this);
  QElapsedTimer clock;
  std::vector<qint64> ticks;
  timer.OnTimer = [&] {
    ticks.push_back(clock.elapsed());
    // Only the first tick runs the reaction.
    if (ticks.size() == 1) reaction(timer);
  };
  timer.SetInterval(static_cast<std::uint32_t>(interval));
  clock.start();
  timer.SetEnabled(true);
  QTRY_VERIFY_WITH_TIMEOUT(!ticks.empty(), kLongWaitMs);
  if (firesAgain) {
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, kLongWaitMs);
    QVERIFY(ticks[1] - ticks[0] >= minGap);
    QVERIFY(timer.Enabled());
  } else {
    // 400 ms spans many 30 ms intervals, so any further tick would show.
    QTest::qWait(400);
    QCOMPARE(ticks.size(), std::size_t{1});
  }
}

void TTimerTest::refusedTimerThrows() {
  // A thread without an event loop has no dispatcher to give a timer.
  std::string fromEnabled;
  std::string fromInterval;
  bool disabledWriteThrew = false;
  // Two warnings are expected, one for each refused arming: enabling at interval 100, and setting
  // 50 while enabled.
  for (int i = 0; i < 2; ++i) {
    QTest::ignoreMessage(QtWarningMsg,
                         "QObject::startTimer: Timers can only be used with threads started with "
                         "QThread");
  }
  // A std::thread is not a QThread, so Qt's startTimer refuses; the test expects TTimer to throw
  // only when it arms.
  std::thread worker([&] {
    TTimer enabling;
    try {
      enabling.SetInterval(100);  // still disabled: nothing is armed
    } catch (const std::exception&) {
      disabledWriteThrew = true;
    }
    try {
      enabling.SetEnabled(true);
    } catch (const std::exception& error) {
      fromEnabled = error.what();
    }
    TTimer resizing;
    resizing.SetInterval(0);
    resizing.SetEnabled(true);  // Interval 0 is never armed
    try {
      resizing.SetInterval(50);
    } catch (const std::exception& error) {
      fromInterval = error.what();
    }
  });
  worker.join();
  QVERIFY(!disabledWriteThrew);
  // Both ways of arming throw the same message.
  QCOMPARE(QString::fromStdString(fromEnabled), QStringLiteral("タイマーを取得できません"));
  QCOMPARE(QString::fromStdString(fromInterval), QStringLiteral("タイマーを取得できません"));
}

// No widgets are needed, so QTEST_GUILESS_MAIN runs the tests.
QTEST_GUILESS_MAIN(TTimerTest)
#include "TTimerTest.moc"
