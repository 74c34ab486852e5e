// The values window's live model: the latest line, its ten-minute history and the gaps in it.
#include <gtest/gtest.h>

#include "core/CsvLog.h"
#include "core/Request.h"
#include "core/ValuesHistory.h"
#include "tests/support/FixedClock.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

namespace telvaro {
namespace {

using testing_support::FixedClock;
using testing_support::PrintTo;
using testing_support::RowName;
using testing_support::TempDir;

constexpr LocalTime kStart{2004, 1, 3, 14, 5, 10};

ValueArray Words(std::initializer_list<std::int16_t> words) {
  ValueArray values{};
  std::copy(words.begin(), words.end(), values.begin());
  return values;
}

// A line as the cycle hands it on: the words, and what the request built from `settings`
// carried.
Reading ReadingFor(const TMonitorSettings& settings, const ValueArray& values, int carried,
                   std::int32_t fields) {
  SendBuffer request{};
  BuildBatchReadRequest(settings, request);
  return {values, carried, fields, RequestedBy(request),
          static_cast<std::uint32_t>(settings.Interval) * 1000u};
}

TEST(ValuesHistory, HearsEachStoredLineWithTheClockReadingOfItsCsvLine) {
  TempDir dir;
  FixedClock clock(kStart);
  clock.stepSeconds = 1;  // each reading a second after the one before
  TMonitorSettings settings;
  settings.DeviceName = 9;
  settings.DeviceStart = 100;
  ValuesHistory history(clock);
  struct Counter final : IHistoryListener {
    void LineKept(const LocalTime&, const Reading&, bool) override { ++heard; }
    int heard = 0;
  } counter;
  history.SetListener(&counter);
  const int& heard = counter.heard;
  const std::string name = dir.File("log.csv");
  CsvLog log(name, clock);
  log.SetObserver(&history);

  log.AppendLine(ReadingFor(settings, Words({1, -1}), 1, 2));
  log.AppendLine(ReadingFor(settings, Words({4660, -1, 99}), 2, 3));
  EXPECT_EQ(TempDir::Read(name), "2004-01-03,14:05:10,1,\r\n2004-01-03,14:05:11,4660,-1,\r\n");
  EXPECT_EQ(heard, 2);
  ASSERT_TRUE(history.Time());
  EXPECT_EQ(FormatLocalTime(*history.Time()), "2004-01-03 14:05:11");
  ASSERT_EQ(history.Rows(), 3);
  EXPECT_EQ(history.Label(0), "D100");
  EXPECT_EQ(history.Label(2), "D102");
  EXPECT_EQ(history.Value(0), 4660);
  EXPECT_EQ(history.Value(1), -1);
  EXPECT_EQ(history.Value(2), std::nullopt) << "empty, as in the CSV line";

  // A line that is not in the file is not shown either.
  CsvLog broken(dir.File("missing/log.csv"), clock);
  broken.SetObserver(&history);
  EXPECT_THROW(broken.AppendLine(ReadingFor(settings, Words({7}), 1, 1)), EFileError);
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(history.Value(0), 4660);
}

TEST(ValuesHistory, RowsFollowTheLinesFieldCount) {
  TMonitorSettings settings;
  FixedClock clock;
  ValuesHistory history(clock);
  EXPECT_EQ(history.Rows(), 0);
  EXPECT_FALSE(history.Time());
  for (const auto& [deviceNum, rows] :
       {std::pair{0, 0}, {-5, 0}, {1, 1}, {1024, 1024}, {9999, 1024}}) {
    history.LineStored(kStart, ReadingFor(settings, Words({1}), 1, deviceNum));
    EXPECT_EQ(history.Rows(), rows) << deviceNum;
  }
}

struct GapCase {
  const char* name;
  std::int32_t interval;
  std::vector<std::pair<int, int>> lines;  // seconds after the start, words carried
  int word;
  std::vector<bool> joined;  // of each reading of the word in the trend
};

class Gaps : public testing::TestWithParam<GapCase> {};

TEST_P(Gaps, BreakTheTrendWhereRepliesWentMissing) {
  const auto& row = GetParam();
  TMonitorSettings settings;
  settings.Interval = row.interval;
  FixedClock clock;
  ValuesHistory history(clock);
  for (const auto& [offset, carried] : row.lines) {
    history.LineStored(LocalTimeOf(SecondsOf(kStart) + offset),
                       ReadingFor(settings, Words({1, 2, 3}), carried, 3));
  }
  std::vector<bool> joined;
  for (const Stretch& s : history.Trend(row.word)) joined.push_back(s.joined);
  EXPECT_EQ(joined, row.joined);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Gaps,
    testing::Values(
        GapCase{"EveryReply", 1, {{0, 3}, {1, 3}, {2, 3}}, 0, {false, true, true}},
        GapCase{"TwoRepliesInOneSecond", 1, {{0, 3}, {0, 3}}, 0, {false, true}},
        GapCase{"OneMissing", 1, {{0, 3}, {1, 3}, {3, 3}, {4, 3}}, 0, {false, true, false, true}},
        GapCase{"LongIntervalLate", 5, {{0, 3}, {5, 3}, {14, 3}}, 0, {false, true, true}},
        GapCase{"LongIntervalOneMissing", 5, {{0, 3}, {5, 3}, {15, 3}}, 0, {false, true, false}},
        // A reply that carried fewer words leaves the word out of that line.
        GapCase{"WordNotCarried", 1, {{0, 3}, {1, 1}, {2, 3}, {3, 3}}, 1, {false, false, true}},
        GapCase{"OlderThanTenMinutes", 1, {{0, 3}, {1, 3}, {700, 3}}, 0, {false}},
        // After the clock is set back, what went before is no longer in time order.
        GapCase{"ClockSetBack", 1, {{100, 3}, {101, 3}, {50, 3}, {51, 3}}, 0, {false, true}}),
    RowName());

TEST(ValuesHistory, KeepsTenMinutesAndAStepAtTheCurrentInterval) {
  TMonitorSettings settings;
  settings.Interval = 1;
  FixedClock clock;
  ValuesHistory history(clock);
  const std::int64_t start = SecondsOf(kStart);  // 14:05:10
  for (int i = 0; i < 1000; ++i) {
    history.LineStored(LocalTimeOf(start + i),
                       ReadingFor(settings, Words({static_cast<std::int16_t>(i)}), 1, 1));
  }
  EXPECT_EQ(history.Capacity(), 661u);
  EXPECT_EQ(history.Lines(), 661u);
  // The latest line is at 14:21:49; the axis starts on the whole minute ten minutes before.
  const std::int64_t from = SecondsOf({2004, 1, 3, 14, 11, 0});
  EXPECT_EQ(history.Span(), std::pair(from, from + kTrendSeconds + kTrendStep));
  const std::vector<Stretch> trend = history.Trend(0);
  ASSERT_EQ(trend.size(), 650u);
  EXPECT_EQ(trend.front().first, from);
  EXPECT_EQ(trend.back().min, 999);
  EXPECT_EQ(ValuesHistory::MaxWordBytes(), 661u * 1024u * 2u);

  // A longer interval needs fewer lines; the newest stay.
  settings.Interval = 10;
  history.LineStored(LocalTimeOf(start + 1009), ReadingFor(settings, Words({1009}), 1, 1));
  EXPECT_EQ(history.Capacity(), 67u);
  EXPECT_EQ(history.Lines(), 67u);
  EXPECT_EQ(history.Trend(0).front().min, 934);
  EXPECT_EQ(history.Value(0), 1009);
}

struct DevicesCase {
  const char* name;
  std::int32_t deviceName, deviceStart;
  const char* first;  // the labels of the first and second row
  const char* second;
};

class HistoryLabels : public testing::TestWithParam<DevicesCase> {};

// As the request sent them, which carries the head in three bytes.
TEST_P(HistoryLabels, NameTheDevicesTheRequestAskedFor) {
  const DevicesCase& row = GetParam();
  TMonitorSettings settings;
  settings.DeviceName = row.deviceName;
  settings.DeviceStart = row.deviceStart;
  FixedClock clock;
  ValuesHistory history(clock);
  history.LineStored(kStart, ReadingFor(settings, Words({1, 2}), 2, 2));
  EXPECT_EQ(history.Label(0), row.first);
  EXPECT_EQ(history.Label(1), row.second);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, HistoryLabels,
    testing::Values(DevicesCase{"DataRegister", 9, 100, "D100", "D101"},
                    DevicesCase{"FileRegisterPast16Bits", 27, 70000, "ZR70000", "ZR70001"},
                    DevicesCase{"BitDevicePast16Bits", 2, 0x12340, "X12340", "X12350"},
                    DevicesCase{"LargestHead", 27, 0xFFFFFF, "ZR16777215", "ZR16777216"},
                    // Past three bytes the request sends the one head that no device has.
                    DevicesCase{"HeadPast24Bits", 27, 0x1000000 + 5, "ZR16777215", "ZR16777216"},
                    DevicesCase{"NegativeHead", 9, -1, "D16777215", "D16777216"}),
    RowName());

TEST(ValuesHistory, OtherDevicesStartAfresh) {
  TMonitorSettings settings;
  settings.DeviceName = 9;
  settings.DeviceStart = 0;
  FixedClock clock;
  ValuesHistory history(clock);
  const std::int64_t start = SecondsOf(kStart);
  history.LineStored(LocalTimeOf(start), ReadingFor(settings, Words({1}), 1, 1));
  history.LineStored(LocalTimeOf(start + 1), ReadingFor(settings, Words({2}), 1, 1));
  const std::uint64_t generation = history.Generation();

  settings.DeviceStart = 65536;  // the head's third byte alone differs
  history.LineStored(LocalTimeOf(start + 2), ReadingFor(settings, Words({3}), 1, 1));
  EXPECT_EQ(history.Generation(), generation + 1);
  EXPECT_EQ(history.Lines(), 1u);
  EXPECT_EQ(history.Label(0), "D65536");

  settings.DeviceName = 2;
  settings.DeviceStart = 0;
  history.LineStored(LocalTimeOf(start + 3), ReadingFor(settings, Words({4}), 1, 1));
  EXPECT_EQ(history.Generation(), generation + 2);
  EXPECT_EQ(history.Lines(), 1u);
  EXPECT_EQ(history.Label(0), "X0");
  EXPECT_FALSE(history.Trend(0).front().joined);

  // Heads past three bytes go out as the same request: the same devices, no fresh start.
  settings.DeviceStart = 0x1000000;
  history.LineStored(LocalTimeOf(start + 4), ReadingFor(settings, Words({5}), 1, 1));
  settings.DeviceStart = 0x7FFFFFFF;
  history.LineStored(LocalTimeOf(start + 5), ReadingFor(settings, Words({6}), 1, 1));
  EXPECT_EQ(history.Generation(), generation + 3);
  EXPECT_EQ(history.Lines(), 2u);
  EXPECT_EQ(history.Label(0), "XFFFFFF");
}

}  // namespace
}  // namespace telvaro
