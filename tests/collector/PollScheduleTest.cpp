// The collector's poll schedule on a clock moved by hand: when each poll comes due whatever
// the loop's lateness, what is sent, and a count for every poll and every datagram.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <optional>
#include <ostream>
#include <vector>

#include "collector/PollSchedule.h"
#include "tests/support/CycleFakes.h"
#include "tests/support/RowName.h"

namespace telvaro::collector {

void PrintTo(const PollCounts& c, std::ostream* out) {
  *out << "{due " << c.due << ", sent " << c.sent << ", missed " << c.missed << ", replies "
       << c.replies << ", lines " << c.lines << ", errors " << c.errors << ", timeouts "
       << c.timeouts << ", late " << c.late << ", strays " << c.strays << "}";
}

namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr std::uint32_t kModuleAddress = 0x7F000001;

// A good reply of two words, or one with an end code.
std::vector<std::uint8_t> Reply(std::uint16_t endCode = 0) {
  return {0xD0,
          0,
          0,
          0xFF,
          0xFF,
          0x03,
          0,
          6,
          0,
          static_cast<std::uint8_t>(endCode & 0xFF),
          static_cast<std::uint8_t>(endCode >> 8),
          1,
          0,
          2,
          0};
}

// The schedule's wait is a time the test reaches by hand.
class HandSchedule final : public PollSchedule {
 public:
  HandSchedule() : PollSchedule([this] { return now; }) {}
  Clock::time_point now{};
  std::optional<Clock::time_point> armed;

 protected:
  void Arm(Clock::time_point at) override { armed = at; }
  void Disarm() override { armed.reset(); }
};

class PollerTest : public testing::Test {
 protected:
  void SetUp() override {
    settings.IPAddress = "127.0.0.1";
    settings.DeviceNum = 2;
    schedule.OnDue = [this](std::uint64_t passed) { poller.Due(passed); };
  }
  void Arrive(const std::vector<std::uint8_t>& bytes, std::uint16_t port = 5000) {
    poller.Arrived({bytes, static_cast<int>(bytes.size()), {kModuleAddress, port}});
  }
  // The loop gets to the schedule's wait, at `schedule.now`.
  void Reach() {
    schedule.armed.reset();
    schedule.Elapsed();
  }
  int Ms(PollSchedule::Clock::time_point at) const {
    return static_cast<int>((at - PollSchedule::Clock::time_point{}) / 1ms);
  }

  TMonitorSettings settings;
  FakeScheduler clock;  // never advanced: the test ends each wait itself
  FakeTimer replyTimer{clock};
  FakeEndpoint endpoint;
  FakeView view;
  FakeLog log;
  HandSchedule schedule;
  PollCycle cycle{settings, schedule, replyTimer, endpoint, view, log};
  std::deque<std::vector<std::uint8_t>> waiting;  // in the socket, not yet read
  Poller poller{cycle, replyTimer, [this] {
                  while (!waiting.empty()) {
                    const std::vector<std::uint8_t> next = waiting.front();
                    waiting.pop_front();
                    Arrive(next);
                  }
                }};
};

// What becomes of the reply to the request of a step, before the next step.
enum class Then {
  kAnswer,      // it arrives
  kAwait,       // nothing yet: still awaited at the next poll
  kInSocket,    // it arrives, but the loop has not read it by the next poll
  kLateAnswer,  // the reply timer ends first, then it arrives
};

struct Step {
  int lateMs;  // how long after the poll's due time the loop gets to it
  Then then;
};

struct ScheduleRow {
  const char* name;
  std::int32_t interval;  // seconds
  int startMs;
  std::vector<Step> steps;
  std::vector<int> dueAt;  // the time each step's wait was for
  PollCounts counts;
};

void PrintTo(const ScheduleRow& row, std::ostream* out) {
  *out << row.name;
}

class FixedRate : public PollerTest, public testing::WithParamInterface<ScheduleRow> {};

TEST_P(FixedRate, DueTimesRequestsAndCounts) {
  const ScheduleRow& row = GetParam();
  settings.Interval = row.interval;
  schedule.SetInterval(IntervalMilliseconds(settings));
  schedule.StartAt(PollSchedule::Clock::time_point{} + std::chrono::milliseconds(row.startMs));
  std::vector<int> dueAt;
  for (const Step& step : row.steps) {
    ASSERT_TRUE(schedule.armed.has_value());
    dueAt.push_back(Ms(*schedule.armed));
    schedule.now = *schedule.armed + std::chrono::milliseconds(step.lateMs);
    Reach();
    switch (step.then) {
      case Then::kAnswer:
        Arrive(Reply());
        break;
      case Then::kAwait:
        break;
      case Then::kInSocket:
        waiting.push_back(Reply());
        break;
      case Then::kLateAnswer:
        poller.TimedOut();
        Arrive(Reply());
        break;
    }
  }
  EXPECT_EQ(dueAt, row.dueAt);
  EXPECT_EQ(poller.Counts(), row.counts);
  EXPECT_EQ(endpoint.sent.size(), poller.Counts().sent);
  EXPECT_EQ(log.lines.size(), poller.Counts().lines);
}

constexpr Step kOnTime{0, Then::kAnswer};

INSTANTIATE_TEST_SUITE_P(
    Rows, FixedRate,
    testing::Values(
        ScheduleRow{"OnTime",
                    1,
                    0,
                    {kOnTime, kOnTime, kOnTime},
                    {0, 1000, 2000},
                    {.due = 3, .sent = 3, .replies = 3, .lines = 3}},
        ScheduleRow{"LateByLessThanAnIntervalKeepsThePhase",
                    1,
                    0,
                    {kOnTime, {300, Then::kAnswer}, {999, Then::kAnswer}, kOnTime},
                    {0, 1000, 2000, 3000},
                    {.due = 4, .sent = 4, .replies = 4, .lines = 4}},
        ScheduleRow{"LateByMoreThanAnIntervalCountsThePollsPassed",
                    1,
                    0,
                    {kOnTime, {2500, Then::kAnswer}, kOnTime, {1000, Then::kAnswer}, kOnTime},
                    {0, 1000, 4000, 5000, 7000},
                    {.due = 8, .sent = 5, .missed = 3, .replies = 5, .lines = 5}},
        ScheduleRow{"AStartTheLoopReachesLateKeepsItsTime",
                    1,
                    250,
                    {{400, Then::kAnswer}, kOnTime, {1700, Then::kAnswer}, kOnTime},
                    {250, 1250, 2250, 4250},
                    {.due = 5, .sent = 4, .missed = 1, .replies = 4, .lines = 4}},
        ScheduleRow{"LongerIntervals",
                    3,
                    0,
                    {kOnTime, {4000, Then::kAnswer}, kOnTime},
                    {0, 3000, 9000},
                    {.due = 4, .sent = 3, .missed = 1, .replies = 3, .lines = 3}},
        ScheduleRow{"AReplyStillAwaitedMissesThePoll",
                    1,
                    0,
                    {{0, Then::kAwait}, kOnTime, kOnTime},
                    {0, 1000, 2000},
                    {.due = 3, .sent = 2, .missed = 1, .replies = 2, .lines = 2}},
        ScheduleRow{"AReplyInTheSocketIsTakenBeforeThePoll",
                    1,
                    0,
                    {{0, Then::kInSocket}, kOnTime},
                    {0, 1000},
                    {.due = 2, .sent = 2, .replies = 2, .lines = 2}},
        ScheduleRow{"AReplyAfterItsTimeoutIsLate",
                    1,
                    0,
                    {{0, Then::kLateAnswer}, kOnTime},
                    {0, 1000},
                    {.due = 2, .sent = 2, .replies = 1, .lines = 1, .timeouts = 1, .late = 1}}),
    RowName());

TEST_F(PollerTest, IntervalZeroPollsOnceAndAStopEndsTheSchedule) {
  settings.Interval = 0;
  schedule.SetInterval(IntervalMilliseconds(settings));
  schedule.StartAt(PollSchedule::Clock::time_point{} + 10ms);
  schedule.now = *schedule.armed;
  Reach();
  EXPECT_EQ(poller.Counts().due, 1u);
  EXPECT_FALSE(schedule.armed.has_value());

  settings.Interval = 1;
  schedule.SetInterval(IntervalMilliseconds(settings));
  schedule.StartAt(schedule.now);
  cycle.Stop();
  EXPECT_FALSE(schedule.armed.has_value());
  EXPECT_FALSE(schedule.Enabled());
}

// Every datagram that reaches the socket is logged or counted with its reason.
enum class Event { kPoll, kGood, kBad, kOtherPort, kTimeout };

struct DatagramRow {
  const char* name;
  std::vector<Event> events;
  PollCounts counts;
};

void PrintTo(const DatagramRow& row, std::ostream* out) {
  *out << row.name;
}

class EveryDatagram : public PollerTest, public testing::WithParamInterface<DatagramRow> {};

TEST_P(EveryDatagram, IsLoggedOrCountedWithItsReason) {
  schedule.StartAt(PollSchedule::Clock::time_point{});
  std::uint64_t datagrams = 0;
  for (const Event event : GetParam().events) {
    switch (event) {
      case Event::kPoll:
        schedule.now = *schedule.armed;
        Reach();
        break;
      case Event::kGood:
        Arrive(Reply());
        break;
      case Event::kBad:
        Arrive(Reply(0xC059));
        break;
      case Event::kOtherPort:
        Arrive(Reply(), 5001);
        break;
      case Event::kTimeout:
        poller.TimedOut();
        break;
    }
    if (event != Event::kPoll && event != Event::kTimeout) ++datagrams;
  }
  const PollCounts& counts = poller.Counts();
  EXPECT_EQ(counts, GetParam().counts);
  EXPECT_EQ(counts.replies + counts.late + counts.strays, datagrams);
}

using enum Event;

INSTANTIATE_TEST_SUITE_P(
    Rows, EveryDatagram,
    testing::Values(
        DatagramRow{"Good", {kPoll, kGood}, {.due = 1, .sent = 1, .replies = 1, .lines = 1}},
        DatagramRow{"AnEndCode", {kPoll, kBad}, {.due = 1, .sent = 1, .replies = 1, .errors = 1}},
        DatagramRow{"AfterItsTimeout",
                    {kPoll, kTimeout, kGood},
                    {.due = 1, .sent = 1, .timeouts = 1, .late = 1}},
        DatagramRow{"Twice",
                    {kPoll, kGood, kGood},
                    {.due = 1, .sent = 1, .replies = 1, .lines = 1, .late = 1}},
        DatagramRow{"FromAnotherPortWhileAwaited",
                    {kPoll, kOtherPort, kGood},
                    {.due = 1, .sent = 1, .replies = 1, .lines = 1, .strays = 1}},
        DatagramRow{"BeforeTheFirstRequest", {kGood}, {.strays = 1}},
        DatagramRow{"ATimeoutWithNothingAwaitedIsNone",
                    {kPoll, kGood, kTimeout},
                    {.due = 1, .sent = 1, .replies = 1, .lines = 1}}),
    RowName());

}  // namespace
}  // namespace telvaro::collector
