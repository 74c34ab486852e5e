// Time on the trend's axis: the local clock as seconds, and the poll interval.
#include <gtest/gtest.h>

#include "core/Trend.h"

namespace telvaro {

namespace {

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

}  // namespace
}  // namespace telvaro
