// Time on the trend's axis, its envelope, the ticked words and the axes' marks.
#include <gtest/gtest.h>

#include "core/Trend.h"
#include "tests/support/RowName.h"

namespace telvaro {

void PrintTo(const Column& c, std::ostream* os) {
  if (!c.present)
    *os << "_";
  else
    *os << (c.joined ? "-" : "|") << c.min << ".." << c.max;
}

namespace {

using testing_support::PrintTo;
using testing_support::RowName;

TEST(TrendTime, CountsSecondsOfTheLocalClockAsItReads) {
  const LocalTime t{2004, 1, 3, 14, 5, 10};
  EXPECT_EQ(SecondsOf({1970, 1, 1, 0, 0, 0}), 0);
  EXPECT_EQ(SecondsOf({2004, 1, 4, 0, 0, 0}) - SecondsOf({2004, 1, 3, 23, 59, 59}), 1);
  EXPECT_EQ(SecondsOf({2004, 3, 1, 0, 0, 0}) - SecondsOf({2004, 2, 28, 0, 0, 0}), 2 * 86400);
  const LocalTime back = LocalTimeOf(SecondsOf(t));
  EXPECT_EQ(FormatLocalTime(back), "2004-01-03 14:05:10");
  EXPECT_EQ(FormatLocalTime(LocalTimeOf(-1)), "1969-12-31 23:59:59");
}

TEST(TrendTime, IntervalFollowsTheTimersMillisecondCount) {
  TMonitorSettings settings;
  const std::pair<std::int32_t, std::int64_t> rows[] = {
      {1, 1}, {0, 1}, {10, 10}, {-1, 4294966}, {4294968, 1}};
  for (const auto& [interval, seconds] : rows) {
    settings.Interval = interval;
    EXPECT_EQ(IntervalSeconds(static_cast<std::uint32_t>(settings.Interval) * 1000u), seconds)
        << interval;
  }
}

struct DownsampleCase {
  const char* name;
  std::vector<Stretch> stretches;
  std::int64_t from, to;
  int columns;
  std::vector<Column> expected;
};

class Envelope : public testing::TestWithParam<DownsampleCase> {};

TEST_P(Envelope, HoldsEveryReadingInItsColumn) {
  const auto& row = GetParam();
  EXPECT_EQ(Downsample(row.stretches, row.from, row.to, row.columns), row.expected);
}

constexpr Column kEmpty{};

INSTANTIATE_TEST_SUITE_P(
    Cases, Envelope,
    testing::Values(
        DownsampleCase{"OnePerColumn",
                       {{0, 0, 5, 5, false}, {1, 1, 7, 7, true}, {2, 2, -3, -3, true}},
                       0,
                       2,
                       3,
                       {{true, false, 5, 5}, {true, true, 7, 7}, {true, true, -3, -3}}},
        DownsampleCase{
            "TwoPerColumnGiveMinAndMax",
            {{0, 0, 1, 1, false}, {1, 1, 5, 5, true}, {2, 2, 2, 2, true}, {3, 3, 7, 7, true}},
            0,
            3,
            2,
            {{true, false, 1, 5}, {true, true, 2, 7}}},
        DownsampleCase{"AMissingReplyLeavesAGap",
                       {{0, 0, 1, 1, false}, {2, 2, 3, 3, false}},
                       0,
                       3,
                       4,
                       {{true, false, 1, 1}, kEmpty, {true, false, 3, 3}, kEmpty}},
        DownsampleCase{"JoinedAcrossEmptyColumns",
                       {{0, 0, 1, 1, false}, {3, 3, 4, 4, true}},
                       0,
                       3,
                       4,
                       {{true, false, 1, 1}, kEmpty, kEmpty, {true, true, 4, 4}}},
        // The first reading in view has nothing on screen to join.
        DownsampleCase{"OutsideTheSpanLeftOut",
                       {{-5, -5, 9, 9, false}, {0, 0, 1, 1, true}, {4, 4, 9, 9, true}},
                       0,
                       1,
                       2,
                       {{true, false, 1, 1}, kEmpty}},
        DownsampleCase{
            "AWideStretchFillsItsColumns",
            {{0, 3, -2, 6, false}},
            0,
            3,
            4,
            {{true, false, -2, 6}, {true, true, -2, 6}, {true, true, -2, 6}, {true, true, -2, 6}}},
        DownsampleCase{"NoColumns", {{0, 0, 1, 1, false}}, 0, 10, 0, {}}),
    RowName());

TEST(Ticks, FirstWordByDefaultAtMostEightEachKeepingItsColour) {
  TickSet ticks;
  ticks.Reset(20);
  EXPECT_EQ(ticks.Ticks(), (std::vector<std::pair<int, int>>{{0, 0}}));
  for (int word = 1; word < 8; ++word) EXPECT_TRUE(ticks.Set(word, true)) << word;
  EXPECT_FALSE(ticks.Set(8, true)) << "a ninth tick";
  EXPECT_FALSE(ticks.Ticked(8));
  EXPECT_TRUE(ticks.Set(3, true)) << "ticking a ticked word again";

  EXPECT_TRUE(ticks.Set(2, false));
  EXPECT_EQ(ticks.SlotOf(5), 5) << "the others keep their colours";
  EXPECT_TRUE(ticks.Set(12, true));
  EXPECT_EQ(ticks.SlotOf(12), 2) << "the freed colour is taken";

  ticks.Limit(4);  // fewer words now
  EXPECT_EQ(ticks.Ticks(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {3, 3}}));
  ticks.Reset(0);
  EXPECT_TRUE(ticks.Ticks().empty());
  EXPECT_FALSE(ticks.Set(-1, true));
}

struct ValueAxisCase {
  const char* name;
  int low, high, maxTicks;
  ValueAxis axis;
};

class ValueAxisFit : public testing::TestWithParam<ValueAxisCase> {};

TEST_P(ValueAxisFit, EndsOnWholeSteps) {
  const auto& row = GetParam();
  const ValueAxis axis = FitValueAxis(row.low, row.high, row.maxTicks);
  EXPECT_EQ(axis, row.axis) << axis.bottom << ".." << axis.top << " by " << axis.step;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueAxisFit,
    testing::Values(ValueAxisCase{"Fifties", 0, 202, 6, {0, 250, 50}},
                    // A new extreme short of the next step leaves the axis where it was.
                    ValueAxisCase{"SameAxisForAHigherReading", 0, 240, 6, {0, 250, 50}},
                    ValueAxisCase{"Ones", 1, 6, 9, {1, 6, 1}},
                    ValueAxisCase{"AcrossZero", -3, 4, 5, {-4, 4, 2}},
                    ValueAxisCase{"FullWordRange", -32768, 32767, 8, {-40000, 40000, 20000}},
                    ValueAxisCase{"OneValue", 3, 3, 5, {2, 4, 1}}),
    RowName());

TEST(TimeAxis, MarksWholeSecondsMinutesHoursOrDays) {
  const std::int64_t t = SecondsOf({2004, 1, 3, 14, 5, 10});
  const TimeTicks tenMinutes = MakeTimeTicks(t - kTrendSeconds, t, 8);
  EXPECT_EQ(tenMinutes.step, 120);
  ASSERT_EQ(tenMinutes.at.size(), 5u);
  EXPECT_EQ(TimeTickLabel(tenMinutes.at.front(), tenMinutes.step, false), "13:56");
  EXPECT_EQ(TimeTickLabel(tenMinutes.at.back(), tenMinutes.step, false), "14:04");

  const TimeTicks elevenDays = MakeTimeTicks(t, t + 11 * 86400, 8);
  EXPECT_EQ(elevenDays.step, 2 * 86400);
  EXPECT_EQ(TimeTickLabel(elevenDays.at.front(), elevenDays.step, true), "01-05");

  const TimeTicks fewSeconds = MakeTimeTicks(t, t + 9, 5);
  EXPECT_EQ(fewSeconds.step, 2);
  EXPECT_EQ(TimeTickLabel(fewSeconds.at.front(), fewSeconds.step, false), "14:05:10");
  EXPECT_EQ(TimeTickLabel(t, 3600, true), "01-03 14:05");
}

}  // namespace
}  // namespace telvaro
