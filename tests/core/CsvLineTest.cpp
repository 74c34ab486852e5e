// The CSV line from the writer's bytes through the reader: whatever the log writes reads
// back as the same clock reading and the same fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CsvLog.h"
#include "core/LogReader.h"
#include "tests/support/FixedClock.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

namespace telvaro {
namespace {

using testing_support::FixedClock;
using testing_support::PrintTo;
using testing_support::RowName;
using testing_support::TempDir;

// What the reader makes of one line.
struct ReadBack {
  LineFault fault = LineFault::kNone;
  LocalTime time;
  std::vector<std::int16_t> values;
  std::vector<std::uint8_t> present;
};

ReadBack ReadLine(std::string line) {
  EXPECT_EQ(line.substr(line.size() - kLineEnd.size()), kLineEnd);
  line.resize(line.size() - 1);  // up to the line feed, as the reader splits the log
  ReadBack back;
  back.fault = ReadLogLine(line, back.time, back.values, back.present);
  return back;
}

// The fields the reader must see for a reading: its words up to the field count, empty
// past those the reply carried. One empty field and none are the same bytes, the time's
// comma and the line end, and read as none.
void ExpectSameFields(const Reading& reading, const ReadBack& back) {
  const int fields = FieldCount(reading.deviceNum);
  const int expected = fields == 1 && reading.replyWords < 1 ? 0 : fields;
  ASSERT_EQ(back.fault, LineFault::kNone);
  ASSERT_EQ(back.values.size(), static_cast<std::size_t>(expected));
  for (int i = 0; i < expected; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const bool carried = i < reading.replyWords;
    ASSERT_EQ(back.present[at] != 0, carried) << "field " << i;
    if (carried) {
      ASSERT_EQ(back.values[at], reading.values[at]) << "field " << i;
    }
  }
}

// Every 16-bit value at the first and the last field of a line, the clock running on a
// second a line from before midnight at a year's end; the whole text read as a log too.
TEST(CsvLine, EveryValueAtBothEndsReadsBackAsWritten) {
  const std::int64_t start = SecondsOf({2003, 12, 31, 23, 0, 0});
  for (const std::int32_t deviceNum : {1, 3}) {
    std::string text;
    ValueArray values{};
    for (int v = -32768; v <= 32767; ++v) {
      values[0] = static_cast<std::int16_t>(v);
      values[1] = static_cast<std::int16_t>(v ^ 0x5555);
      values[2] = static_cast<std::int16_t>(~v);
      const Reading reading{values, deviceNum, deviceNum, {}, 1000};
      const LocalTime now = LocalTimeOf(start + v + 32768);
      const std::string line = FormatLogLine(now, reading);
      const ReadBack back = ReadLine(line);
      ASSERT_NO_FATAL_FAILURE(ExpectSameFields(reading, back)) << line;
      ASSERT_EQ(FormatLocalTime(back.time), FormatLocalTime(now)) << line;
      text += line;
    }
    const LogLoad load = ParseLog(text);
    ASSERT_EQ(load.fault, LogFault::kNone) << "line " << load.line;
    EXPECT_FALSE(load.tornTail);
    EXPECT_EQ(load.plot.Lines(), 65536);
    EXPECT_EQ(load.plot.Rows(), deviceNum);
    EXPECT_EQ(load.plot.Value(0), 32767);
    EXPECT_EQ(load.plot.Value(deviceNum - 1), deviceNum == 1 ? 32767 : -32768);
    EXPECT_EQ(load.plot.Interval(), 1);
  }
}

struct RoundTripCase {
  const char* name;
  LocalTime time;
  std::vector<std::int16_t> words;  // the first words; the rest repeat the last of these
  int replyWords;
  std::int32_t deviceNum;
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Through the log's file: the bytes CsvLog stores, read by the loader.
TEST_P(RoundTrip, TheStoredLineReadsBackAsWritten) {
  const RoundTripCase& row = GetParam();
  ValueArray values{};
  std::fill(values.begin(), values.end(), row.words.back());
  std::copy(row.words.begin(), row.words.end(), values.begin());
  const Reading reading{values, row.replyWords, row.deviceNum, {}, 1000};

  TempDir dir;
  FixedClock clock(row.time);
  const std::string name = dir.File("2004-01-03 14-05-09.csv");
  CsvLog log(name, clock);
  log.AppendLine(reading);
  log.AppendLine(reading);
  const std::string stored = TempDir::Read(name);
  const std::string line = stored.substr(0, stored.size() / 2);
  ASSERT_EQ(stored, line + line);
  ASSERT_NO_FATAL_FAILURE(ExpectSameFields(reading, ReadLine(line))) << line;
  EXPECT_EQ(FormatLocalTime(ReadLine(line).time), FormatLocalTime(row.time));

  const LogLoad load = LoadLog(name);
  ASSERT_EQ(load.fault, LogFault::kNone) << "line " << load.line;
  EXPECT_FALSE(load.tornTail);
  EXPECT_EQ(load.plot.Lines(), 2);
  ASSERT_TRUE(load.plot.Time());
  EXPECT_EQ(FormatLocalTime(*load.plot.Time()), FormatLocalTime(row.time));
  const int rows = load.plot.Rows();
  const int fields = FieldCount(row.deviceNum);
  EXPECT_EQ(rows, fields == 1 && row.replyWords < 1 ? 0 : fields);
  for (int i = 0; i < rows; ++i) {
    const auto word = static_cast<std::size_t>(i);
    EXPECT_EQ(load.plot.Value(i), i < row.replyWords ? std::optional(values[word]) : std::nullopt)
        << "field " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RoundTrip,
    testing::Values(
        RoundTripCase{"DeviceNumZero", {2004, 1, 3, 14, 5, 10}, {7}, 0, 0},
        RoundTripCase{"DeviceNumZeroWithWords", {2004, 1, 3, 14, 5, 10}, {7}, 5, 0},
        RoundTripCase{"DeviceNumOne", {2004, 1, 3, 14, 5, 10}, {-32768}, 1, 1},
        RoundTripCase{"DeviceNum1024", {2004, 1, 3, 14, 5, 10}, {-32768, 1, 32767}, 1024, 1024},
        RoundTripCase{"DeviceNumPast1024", {2004, 1, 3, 14, 5, 10}, {32767, -1}, 1024, 9999},
        RoundTripCase{"NegativeDeviceNum", {2004, 1, 3, 14, 5, 10}, {1}, 1, -1},
        // Fields past the words a short reply carried stay empty.
        RoundTripCase{"ShortReply", {2004, 1, 3, 14, 5, 10}, {1, -1, 4660}, 2, 5},
        RoundTripCase{"ShortReplyOf1024", {2004, 1, 3, 14, 5, 10}, {-32768, 32767}, 1000, 1024},
        RoundTripCase{"ReplyWithoutWords", {2004, 1, 3, 14, 5, 10}, {9}, 0, 3},
        RoundTripCase{"OneFieldWithoutAWord", {2004, 1, 3, 14, 5, 10}, {9}, 0, 1},
        RoundTripCase{"LeapDay", {2004, 2, 29, 0, 0, 0}, {1}, 1, 1},
        RoundTripCase{"LeapSecond", {2016, 12, 31, 23, 59, 60}, {1}, 1, 1},
        RoundTripCase{"LastSecondOfYear9999", {9999, 12, 31, 23, 59, 59}, {1}, 1, 1},
        RoundTripCase{"YearZero", {0, 1, 1, 0, 0, 0}, {1}, 1, 1}),
    RowName());

}  // namespace
}  // namespace telvaro
