// The trend plot's scales: the envelope of columns, the value axis and the time marks.
#include <gtest/gtest.h>

#include "present/PlotAxes.h"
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
  const TimeLabels minutes = TimeLabelsFor(tenMinutes.step, t - kTrendSeconds, t);
  EXPECT_EQ(TimeTickLabel(tenMinutes.at.front(), minutes), "13:56");
  EXPECT_EQ(TimeTickLabel(tenMinutes.at.back(), minutes), "14:04");

  const TimeTicks elevenDays = MakeTimeTicks(t, t + 11 * 86400, 8);
  EXPECT_EQ(elevenDays.step, 2 * 86400);
  EXPECT_EQ(TimeTickLabel(elevenDays.at.front(), TimeLabelsFor(elevenDays.step, t, t + 11 * 86400)),
            "01-05");

  const TimeTicks fewSeconds = MakeTimeTicks(t, t + 9, 5);
  EXPECT_EQ(fewSeconds.step, 2);
  EXPECT_EQ(TimeTickLabel(fewSeconds.at.front(), TimeLabelsFor(fewSeconds.step, t, t + 9)),
            "14:05:10");
  EXPECT_EQ(TimeTickLabel(t, TimeLabelsFor(3600, t, t + 2 * 86400)), "01-03 14:05");
}

// Which marks a span gets, and how they read: the year whenever the span reaches into
// another one, since a log of years would otherwise repeat the same days.
struct TimeLabelCase {
  const char* name;
  LocalTime from, to;
  int maxTicks;
  TimeLabels labels;
  std::vector<std::string> shown;
};

class TimeLabelsOfASpan : public testing::TestWithParam<TimeLabelCase> {};

TEST_P(TimeLabelsOfASpan, ReadAsTheSpanNeeds) {
  const auto& row = GetParam();
  const std::int64_t from = SecondsOf(row.from), to = SecondsOf(row.to);
  const TimeTicks ticks = MakeTimeTicks(from, to, row.maxTicks);
  const TimeLabels labels = TimeLabelsFor(ticks.step, from, to);
  EXPECT_EQ(labels, row.labels);
  std::vector<std::string> shown;
  for (const std::int64_t at : ticks.at) shown.push_back(TimeTickLabel(at, labels));
  EXPECT_EQ(shown, row.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeLabelsOfASpan,
    testing::Values(
        // 1245 days in at most 8 marks: every 240 days from the first whole step.
        TimeLabelCase{"YearsShowTheYear",
                      {2004, 1, 3, 0, 0, 0},
                      {2007, 6, 1, 0, 0, 0},
                      8,
                      TimeLabels::kYears,
                      {"2004-03-03", "2004-10-29", "2005-06-26", "2006-02-21", "2006-10-19"}},
        TimeLabelCase{"DaysIntoANewYear",
                      {2004, 12, 30, 12, 0, 0},
                      {2005, 1, 2, 12, 0, 0},
                      4,
                      TimeLabels::kYears,
                      {"2004-12-31", "2005-01-01", "2005-01-02"}},
        TimeLabelCase{"DaysOfOneYear",
                      {2004, 1, 3, 12, 0, 0},
                      {2004, 1, 6, 12, 0, 0},
                      4,
                      TimeLabels::kDays,
                      {"01-04", "01-05", "01-06"}},
        TimeLabelCase{"HoursOverDays",
                      {2004, 12, 31, 0, 0, 0},
                      {2005, 1, 1, 12, 0, 0},
                      4,
                      TimeLabels::kDaysAndMinutes,
                      {"12-31 00:00", "12-31 12:00", "01-01 00:00", "01-01 12:00"}},
        TimeLabelCase{"MinutesOfOneDay",
                      {2004, 1, 3, 14, 0, 0},
                      {2004, 1, 3, 14, 11, 0},
                      6,
                      TimeLabels::kMinutes,
                      {"14:00", "14:02", "14:04", "14:06", "14:08", "14:10"}}),
    RowName());

}  // namespace
}  // namespace telvaro
