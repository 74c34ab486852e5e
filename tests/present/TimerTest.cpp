// The timer's rules on a clock moved by hand, apart from any system timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "runtime/Errors.h"
#include "runtime/Timer.h"

namespace telvaro {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Its "system timer" is the wait it was last armed with, due that long after its arming;
// RunOut lets the clock reach it.
class HandTimer final : public TimerRules {
 public:
  explicit HandTimer(Clock::time_point& now, milliseconds maxWait = std::chrono::hours(1))
      : TimerRules(maxWait, [&now] { return now; }), start(now), now_(now) {
    OnTimer = [this] { ticks.push_back(now_ - start); };
  }

  void RunOut() {
    ASSERT_TRUE(armed) << "nothing armed";
    armed.reset();
    now_ = std::max(now_, due_);
    Elapsed();
  }
  // Lets the armed waits pass until `at` after the start.
  void RunUntil(milliseconds at) {
    while (armed && due_ <= start + at) RunOut();
    now_ = start + at;
  }

  const Clock::time_point start;
  std::optional<milliseconds> armed;
  std::vector<milliseconds> waits;
  std::vector<Clock::duration> ticks;
  bool refuse = false;

 private:
  bool Arm(milliseconds wait) override {
    if (refuse) return false;
    armed = wait;
    due_ = now_ + wait;
    waits.push_back(wait);
    return true;
  }
  void Disarm() override { armed.reset(); }

  Clock::time_point& now_;
  Clock::time_point due_{};
};

class TimerTest : public testing::Test {
 protected:
  TimerRules::Clock::time_point now{};
};

TEST_F(TimerTest, FiresEveryIntervalWhileEnabled) {
  HandTimer timer(now);
  timer.SetInterval(100);
  timer.SetEnabled(true);
  timer.RunUntil(350ms);
  EXPECT_EQ(timer.ticks, (std::vector<TimerRules::Clock::duration>{100ms, 200ms, 300ms}));
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.armed);
}

TEST_F(TimerTest, TheSameValueChangesNothingAndADifferentOneStartsAfresh) {
  HandTimer timer(now);
  timer.SetInterval(1000);
  timer.SetEnabled(true);
  timer.RunUntil(600ms);
  // What every request does: the countdown in progress goes on.
  timer.SetInterval(1000);
  timer.SetEnabled(true);
  timer.RunUntil(1000ms);
  ASSERT_EQ(timer.ticks.size(), 1u);
  EXPECT_EQ(timer.ticks[0], 1000ms);
  timer.RunUntil(1500ms);
  timer.SetInterval(2000);
  timer.RunUntil(3400ms);
  EXPECT_EQ(timer.ticks.size(), 1u) << "the new countdown runs from the change";
  timer.RunUntil(3500ms);
  ASSERT_EQ(timer.ticks.size(), 2u);
  EXPECT_EQ(timer.ticks[1], 3500ms);
}

TEST_F(TimerTest, AnIntervalOfZeroNeverFires) {
  HandTimer timer(now);
  timer.SetInterval(0);
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_FALSE(timer.armed);
}

TEST_F(TimerTest, ALongIntervalIsWaitedForInPiecesAndNeverFiresEarly) {
  HandTimer timer(now, 1h);
  timer.SetInterval(0xFFFFFFFFu);  // what Interval -1 gives, as unsigned milliseconds
  timer.SetEnabled(true);
  timer.RunUntil(milliseconds(0xFFFFFFFFu) - 1ms);
  EXPECT_TRUE(timer.ticks.empty());
  for (const milliseconds wait : timer.waits) EXPECT_LE(wait, 1h);
  timer.RunUntil(milliseconds(0xFFFFFFFFu));
  ASSERT_EQ(timer.ticks.size(), 1u);
  EXPECT_EQ(timer.ticks[0], milliseconds(0xFFFFFFFFu));
}

TEST_F(TimerTest, ALoopThatStalledGetsOneTickNotABurst) {
  HandTimer timer(now);
  timer.SetInterval(100);
  timer.SetEnabled(true);
  now += 550ms;  // the wait ended long ago, and only now does the loop tell
  timer.RunOut();
  ASSERT_EQ(timer.ticks.size(), 1u);
  EXPECT_EQ(timer.ticks[0], 550ms);
  EXPECT_EQ(timer.ticks.size(), 1u);
  EXPECT_EQ(timer.armed, 100ms) << "the next tick is an interval from now";
}

TEST_F(TimerTest, AHandlerMayStopItsTimer) {
  HandTimer timer(now);
  timer.SetInterval(100);
  timer.SetEnabled(true);
  timer.OnTimer = [&] { timer.SetEnabled(false); };
  timer.RunOut();
  EXPECT_FALSE(timer.Enabled());
  EXPECT_FALSE(timer.armed);
}

TEST_F(TimerTest, ARefusedTimerRaisesTheTimerError) {
  HandTimer timer(now);
  timer.refuse = true;
  timer.SetInterval(100);
  try {
    timer.SetEnabled(true);
    ADD_FAILURE() << "no error";
  } catch (const ETimerError& error) {
    EXPECT_STREQ(error.what(), "タイマーを取得できません");
  }
}

}  // namespace
}  // namespace telvaro
