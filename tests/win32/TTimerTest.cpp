#include <gtest/gtest.h>

#include <vector>

#include "tests/support/RowName.h"
#include "tests/win32/Pump.h"
#include "win32/TTimer.h"

namespace {

using namespace std::chrono_literals;
using telvaro::testing_support::PrintTo;
using telvaro::testing_support::RowName;
using win32_testing::Clock;
using win32_testing::milliseconds;
using win32_testing::PumpFor;
using win32_testing::Since;

// A write made while the countdown runs, and when the first tick may come.
struct TimerCase {
  const char* name;
  std::uint32_t interval;
  milliseconds writeAt;
  std::uint32_t writeInterval;
  bool writeEnabled;
  milliseconds earliest;  // the first tick never comes before this
  milliseconds latest;    // ... and has come by this
};

class TTimerCountdown : public testing::TestWithParam<TimerCase> {
 protected:
  TApplication application_{::GetModuleHandleW(nullptr)};
};

// SetTimer behind the shared rules: a write of the same value leaves the countdown alone,
// another value starts it afresh, a zero interval or a disabled timer never fires.
TEST_P(TTimerCountdown, FirstTickComesWhenTheRulesSay) {
  const TimerCase& row = GetParam();
  TTimer timer;
  std::vector<milliseconds> ticks;
  const Clock::time_point start = Clock::now();
  timer.OnTimer = [&] { ticks.push_back(Since(start)); };
  timer.SetInterval(row.interval);
  timer.SetEnabled(true);
  PumpFor(application_, row.writeAt);
  timer.SetInterval(row.writeInterval);
  timer.SetEnabled(row.writeEnabled);
  PumpFor(application_, row.latest - row.writeAt);
  if (row.earliest == milliseconds::max()) {
    EXPECT_TRUE(ticks.empty()) << "ticked at " << ticks.front().count() << " ms";
    return;
  }
  ASSERT_FALSE(ticks.empty());
  EXPECT_GE(ticks.front(), row.earliest);
}

constexpr milliseconds kNever = milliseconds::max();

INSTANTIATE_TEST_SUITE_P(
    Writes, TTimerCountdown,
    testing::Values(TimerCase{"SameValuesKeepTheCountdown", 300, 200ms, 300, true, 299ms, 600ms},
                    TimerCase{"OtherIntervalRestartsIt", 300, 200ms, 301, true, 499ms, 900ms},
                    TimerCase{"ZeroIntervalNeverFires", 300, 100ms, 0, true, kNever, 600ms},
                    TimerCase{"DisabledNeverFires", 300, 100ms, 300, false, kNever, 600ms}),
    RowName());

TEST(TTimer, FiresEveryIntervalNeverEarly) {
  TApplication application(::GetModuleHandleW(nullptr));
  TTimer timer;
  std::vector<Clock::time_point> ticks;
  timer.OnTimer = [&] { ticks.push_back(Clock::now()); };
  timer.SetInterval(100);
  const Clock::time_point start = Clock::now();
  timer.SetEnabled(true);
  PumpFor(application, 1050ms);
  timer.SetEnabled(false);
  ASSERT_GE(ticks.size(), 8u);
  ASSERT_LE(ticks.size(), 10u);
  // Periodic from each deadline: the n-th tick is never before n intervals.
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_GE(ticks[i] - start, milliseconds(100 * (i + 1)) - 1ms) << "tick " << i;
  }
}

TEST(TTimer, AHandlerThatStopsItsTimerGetsNoMoreTicks) {
  TApplication application(::GetModuleHandleW(nullptr));
  TTimer timer;
  int ticks = 0;
  timer.OnTimer = [&] {
    ++ticks;
    timer.SetEnabled(false);
  };
  timer.SetInterval(50);
  timer.SetEnabled(true);
  PumpFor(application, 400ms);
  EXPECT_EQ(ticks, 1);
}

}  // namespace
