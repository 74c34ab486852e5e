#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "RowName.h"
#include "TempDir.h"
#include "core/CsvLog.h"

namespace telvaro {
namespace {

using testing_support::TempDir;

class FixedClock final : public IClock {
 public:
  explicit FixedClock(LocalTime time) : time_(time) {}
  LocalTime Now() override {
    ++readings;
    return time_;
  }
  int readings = 0;

 private:
  LocalTime time_;
};

constexpr LocalTime kNow{2004, 1, 3, 14, 5, 10};

TEST(LogFileName, IsMadeFromTheStartTime) {
  EXPECT_EQ(MakeLogFileName({2004, 1, 3, 14, 5, 9}), "2004-01-03 14-05-09.csv");
  EXPECT_EQ(MakeLogFileName({2026, 12, 31, 0, 0, 0}), "2026-12-31 00-00-00.csv");
}

struct LineCase {
  const char* name;
  std::vector<std::int16_t> values;
  int replyWords;
  std::int32_t deviceNum;
  const char* expected;
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const LineCase& row, std::ostream* os) {
  *os << row.name;
}

class LogLine : public testing::TestWithParam<LineCase> {};

TEST_P(LogLine, HasDateTimeAndOneFieldPerValue) {
  const auto& row = GetParam();
  ValueArray values{};
  std::copy(row.values.begin(), row.values.end(), values.begin());
  EXPECT_EQ(FormatLogLine(kNow, values, row.replyWords, row.deviceNum), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LogLine,
    testing::Values(
        LineCase{"ThreeValues", {1, -1, 4660}, 3, 3, "2004-01-03,14:05:10,1,-1,4660\r\n"},
        LineCase{"OneValueNoTrailingComma", {5}, 1, 1, "2004-01-03,14:05:10,5\r\n"},
        LineCase{"NoValues", {}, 0, 0, "2004-01-03,14:05:10,\r\n"},
        LineCase{"NegativeCount", {1}, 1, -5, "2004-01-03,14:05:10,\r\n"},
        LineCase{"Extremes", {-32768, 32767, 0}, 3, 3, "2004-01-03,14:05:10,-32768,32767,0\r\n"},
        // Older entries are not passed off as read now: their fields stay empty.
        LineCase{"ShortReply", {1, -1, 99, 99}, 2, 4, "2004-01-03,14:05:10,1,-1,,\r\n"},
        LineCase{"ReplyLongerThanCount", {1, 2, 3}, 3, 2, "2004-01-03,14:05:10,1,2\r\n"}),
    RowName());

TEST(LogLine, HoldsAtMost1024FieldsWhateverTheCount) {
  ValueArray values;
  values.fill(-32768);
  for (std::int32_t count : {1024, 1025, 9999, 2147483647}) {
    const std::string line = FormatLogLine(kNow, values, 1024, count);
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 1 + 1024) << count;
    EXPECT_LE(line.size(), 8192u);
  }
}

TEST(CsvLog, CreatesTheFileThenAppendsOneLinePerCall) {
  TempDir dir;
  FixedClock clock(kNow);
  const std::string name = dir.File("2004-01-03 14-05-09.csv");
  CsvLog log(name, clock);
  ValueArray values{};
  values[0] = 1;
  values[1] = -1;
  log.AppendLine(values, 2, 2);
  values[0] = 2;
  log.AppendLine(values, 2, 2);
  EXPECT_EQ(TempDir::Read(name), "2004-01-03,14:05:10,1,-1\r\n2004-01-03,14:05:10,2,-1\r\n");
  EXPECT_EQ(clock.readings, 2) << "one clock reading per line";
}

TEST(CsvLog, AppendsToAFileFromAnEarlierRun) {
  TempDir dir;
  FixedClock clock(kNow);
  const std::string name = dir.File("old.csv");
  TempDir::Write(name, "2004-01-03,14:05:09,7\r\n");
  CsvLog log(name, clock);
  ValueArray values{};
  log.AppendLine(values, 1, 1);
  EXPECT_EQ(TempDir::Read(name), "2004-01-03,14:05:09,7\r\n2004-01-03,14:05:10,0\r\n");
}

TEST(CsvLog, AFileThatCannotBeCreatedRaisesTheFileError) {
  TempDir dir;
  FixedClock clock(kNow);
  const std::string asDirectory = dir.File("taken.csv");
  std::filesystem::create_directory(asDirectory);
  const std::string noParent = dir.File("missing/x.csv");
  for (const std::string& name : {asDirectory, noParent}) {
    CsvLog log(name, clock);
    try {
      log.AppendLine(ValueArray{}, 1, 1);
      ADD_FAILURE() << "no error for " << name;
    } catch (const EFileError& error) {
      EXPECT_EQ(std::string(error.what()), "ファイル " + name + " を作成できません");
    }
  }
}

TEST(CsvLog, AFailedWriteRaisesTheWriteErrorAndLeavesNoPartialLine) {
  TempDir dir;
  FixedClock clock(kNow);
  const std::string name = dir.File("full.csv");
  TempDir::Write(name, "2004-01-03,14:05:09,7\r\n");
  // A disk that fills up part-way through the line.
  CsvLog log(name, clock, [](int fd, const void* data, std::size_t length) {
    return ::write(fd, data, length / 2);
  });
  try {
    log.AppendLine(ValueArray{}, 3, 3);
    ADD_FAILURE() << "a short write went unreported";
  } catch (const EFileError& error) {
    EXPECT_EQ(std::string(error.what()), "ファイル " + name + " に書き込めません");
  }
  EXPECT_EQ(TempDir::Read(name), "2004-01-03,14:05:09,7\r\n");
}

TEST(CsvLog, AWriteToAFullDeviceIsReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  FixedClock clock(kNow);
  CsvLog log("/dev/full", clock);
  EXPECT_THROW(log.AppendLine(ValueArray{}, 1, 1), EFileError);
}

}  // namespace
}  // namespace telvaro
