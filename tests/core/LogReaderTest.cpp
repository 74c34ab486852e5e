// Reading a past run's CSV log for the trend plot, and refusing what is not one.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <thread>

#include "core/LogReader.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

namespace telvaro {
namespace {

using testing_support::PrintTo;
using testing_support::RowName;
using testing_support::TempDir;

struct GoodCase {
  const char* name;
  std::string text;
  long long lines;
  int rows;
  std::vector<std::optional<std::int16_t>> last;  // the last line's words
  std::int64_t interval;
  bool tornTail = false;
};

class GoodLog : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodLog, Reads) {
  const auto& row = GetParam();
  const LogLoad load = ParseLog(row.text);
  ASSERT_EQ(load.fault, LogFault::kNone) << "line " << load.line;
  EXPECT_EQ(load.plot.Lines(), row.lines);
  EXPECT_EQ(load.plot.Rows(), row.rows);
  std::vector<std::optional<std::int16_t>> last;
  for (int i = 0; i < row.rows; ++i) last.push_back(load.plot.Value(i));
  EXPECT_EQ(last, row.last);
  EXPECT_EQ(load.plot.Interval(), row.interval);
  EXPECT_EQ(load.tornTail, row.tornTail);
}

INSTANTIATE_TEST_SUITE_P(
    Logs, GoodLog,
    testing::Values(
        GoodCase{"AsTheLogWritesIt",
                 "2004-01-03,14:05:10,1,-1,4660\r\n2004-01-03,14:05:11,2,-1,4660\r\n",
                 2,
                 3,
                 {2, -1, 4660},
                 1},
        GoodCase{"Extremes", "2004-01-03,14:05:10,-32768,32767,0\r\n", 1, 3, {-32768, 32767, 0}, 1},
        GoodCase{"ShortReplyLeavesFieldsEmpty",
                 "2004-01-03,14:05:10,1,2,3\r\n2004-01-03,14:05:15,1,,\r\n"
                 "2004-01-03,14:05:20,,5,6\r\n",
                 3,
                 3,
                 {std::nullopt, 5, 6},
                 5},
        GoodCase{"NoValues", "2004-01-03,14:05:10,\r\n", 1, 0, {}, 1},
        GoodCase{"FieldCountChangedDuringTheRun",
                 "2004-01-03,14:05:10,1\r\n2004-01-03,14:05:12,1,2,3,4\r\n"
                 "2004-01-03,14:05:14,9,8\r\n",
                 3,
                 4,
                 {9, 8, std::nullopt, std::nullopt},
                 2},
        GoodCase{"LineFeedsAlone", "2004-01-03,14:05:10,1\n2004-01-03,14:05:11,2\n", 2, 1, {2}, 1},
        // The log ends every line with CR LF: a last line without it was cut short by a
        // crash or is still being written, whatever it happens to read as.
        GoodCase{"LastLineWithoutItsLineEndLeftOut",
                 "2004-01-03,14:05:10,1\r\n2004-01-03,14:05:11,2",
                 1,
                 1,
                 {1},
                 1,
                 true},
        GoodCase{"TornLastValueLeftOut",
                 "2004-01-03,14:05:10,1,-1,4660\r\n2004-01-03,14:05:11,2,-1,4660\r\n"
                 "2004-01-03,14:05:11,2,-1,46",
                 2,
                 3,
                 {2, -1, 4660},
                 1,
                 true},
        GoodCase{"CutBetweenCrAndLf",
                 "2004-01-03,14:05:10,1\r\n2004-01-03,14:05:12,2\r",
                 1,
                 1,
                 {1},
                 1,
                 true},
        GoodCase{
            "TornLastLineLeftOut", "2004-01-03,14:05:10,1\r\n2004-01-03,14:0", 1, 1, {1}, 1, true},
        GoodCase{"LeapSecond", "2016-12-31,23:59:60,1\r\n", 1, 1, {1}, 1}),
    RowName());

struct BadCase {
  const char* name;
  std::string text;
  LogFault fault;
  long long line;
};

class NotALog : public testing::TestWithParam<BadCase> {};

TEST_P(NotALog, IsRefusedNamingTheLine) {
  const auto& row = GetParam();
  const LogLoad load = ParseLog(row.text);
  EXPECT_EQ(load.fault, row.fault);
  EXPECT_EQ(load.line, row.line);
}

const std::string kGood = "2004-01-03,14:05:10,1\r\n";

INSTANTIATE_TEST_SUITE_P(
    Files, NotALog,
    testing::Values(
        BadCase{"Empty", "", LogFault::kEmpty, 1},
        BadCase{"HeaderLine", "date,time,D0\r\n" + kGood, LogFault::kNoDateTime, 1},
        BadCase{"OtherText", "hello\r\n", LogFault::kNoDateTime, 1},
        BadCase{"TornOnlyLine", "2004-01-03,14:0", LogFault::kNoDateTime, 1},
        BadCase{"TornOnlyLineThatReads", "2004-01-03,14:05:11,2,-1,46", LogFault::kEmpty, 1},
        BadCase{"SlashesInTheDate", "2004/01/03,14:05:10,1\r\n", LogFault::kNoDateTime, 1},
        BadCase{"NoSuchDay", kGood + "2004-02-30,14:05:10,1\r\n", LogFault::kNoDateTime, 2},
        BadCase{"NoSuchHour", "2004-01-03,24:05:10,1\r\n", LogFault::kNoDateTime, 1},
        BadCase{"BlankLine", kGood + "\r\n" + kGood, LogFault::kNoDateTime, 2},
        BadCase{"DecimalPoint", kGood + kGood + "2004-01-03,14:05:12,1.5\r\n", LogFault::kBadValue,
                3},
        BadCase{"PastSixteenBits", "2004-01-03,14:05:10,32768\r\n", LogFault::kBadValue, 1},
        BadCase{"BelowSixteenBits", "2004-01-03,14:05:10,-32769\r\n", LogFault::kBadValue, 1},
        BadCase{"SpaceAfterComma", "2004-01-03,14:05:10, 1\r\n", LogFault::kBadValue, 1},
        BadCase{"Semicolons", "2004-01-03,14:05:10,1;2\r\n", LogFault::kBadValue, 1},
        BadCase{"LoneSign", "2004-01-03,14:05:10,-\r\n", LogFault::kBadValue, 1},
        BadCase{"MoreThan1024Values",
                "2004-01-03,14:05:10" +
                    [] {
                      std::string fields;
                      for (int i = 0; i < 1025; ++i) fields += ",0";
                      return fields;
                    }() +
                    "\r\n",
                LogFault::kTooManyValues, 1},
        BadCase{"NoLineEndForPages", std::string(20000, 'x'), LogFault::kLineTooLong, 1}),
    RowName());

TEST(LogFile, ErrorsOfTheFileItself) {
  TempDir dir;
  const LogLoad missing = LoadLog(dir.File("none.csv"));
  EXPECT_EQ(missing.fault, LogFault::kCannotOpen);
  std::filesystem::create_directory(testing_support::PathOf(dir.File("folder.csv")));
  EXPECT_EQ(LoadLog(dir.File("folder.csv")).fault, LogFault::kCannotRead);
  std::atomic<bool> cancel{true};
  TempDir::Write(dir.File("log.csv"), kGood);
  EXPECT_EQ(LoadLog(dir.File("log.csv"), &cancel).fault, LogFault::kCancelled);
}

// A log still being written is read up to where it stood when it was opened.
TEST(LogFile, ReadsNoMoreThanTheFileHeldWhenOpened) {
  TempDir dir;
  const std::string name = dir.File("growing.csv");
  TempDir::Write(name, kGood);
  testing_support::FaultyFiles files;
  files.afterOpenToRead = [&] {
    std::ofstream(testing_support::PathOf(name), std::ios::binary | std::ios::app)
        << "2004-01-03,14:05:11,2\r\n";
  };
  const LogLoad load = LoadLog(name, nullptr, files);
  ASSERT_EQ(load.fault, LogFault::kNone) << "line " << load.line;
  EXPECT_EQ(load.plot.Lines(), 1);
  EXPECT_EQ(load.plot.Value(0), 1);
  EXPECT_FALSE(load.tornTail);
  EXPECT_EQ(TempDir::Read(name), kGood + "2004-01-03,14:05:11,2\r\n");
}

#ifndef _WIN32
// A system file that gives its size as 0 has nothing to read, however much it would give.
TEST(LogFile, ASystemFileOfSizeZeroIsNotRead) {
  const std::string name = "/proc/self/status";
  std::error_code error;
  if (std::filesystem::file_size(name, error) != 0 || error) GTEST_SKIP() << "no " << name;
  EXPECT_FALSE(TempDir::Read(name).empty());
  const LogLoad load = LoadLog(name);
  EXPECT_EQ(load.fault, LogFault::kEmpty);
  EXPECT_EQ(load.line, 1);
}

// Opening a FIFO for reading waits for a writer unless it is opened without waiting.
TEST(LogFile, AFifoWithoutAWriterIsNotWaitedUpon) {
  TempDir dir;
  const std::string name = dir.File("fifo.csv");
  ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
  auto load = std::async(std::launch::async, [&] { return LoadLog(name).fault; });
  if (load.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Lets a load that waits on the open go, so the test ends.
    const int writer = ::open(name.c_str(), O_WRONLY | O_NONBLOCK);
    load.wait();
    if (writer >= 0) ::close(writer);
    FAIL() << "the load waited for a writer";
  }
  EXPECT_EQ(load.get(), LogFault::kCannotRead);
}
#endif

// A writer that appends lines to a log as a slow disk or a crash leaves them: each line in
// two writes, the first ending inside its last value. Stops by itself after kMostLines.
class TearingWriter {
 public:
  static constexpr int kMostLines = 200000;

  explicit TearingWriter(const std::string& path)
      : out_(testing_support::PathOf(path), std::ios::binary | std::ios::app),
        thread_([this] { Write(); }) {}
  ~TearingWriter() {
    stop_ = true;
    thread_.join();
  }
  TearingWriter(const TearingWriter&) = delete;
  TearingWriter& operator=(const TearingWriter&) = delete;

  // Line i holds i, -1 and 4660, one second after line i - 1.
  static std::int16_t First(long long line) { return static_cast<std::int16_t>(line % 30000); }

 private:
  void Write() {
    ValueArray values{};
    values[1] = -1;
    values[2] = 4660;
    const std::int64_t start = SecondsOf({2004, 1, 3, 14, 5, 10});
    for (int i = 0; i < kMostLines && !stop_; ++i) {
      values[0] = First(i);
      const std::string line = FormatLogLine(LocalTimeOf(start + i), {values, 3, 3, {}, 1000});
      const std::size_t cut = line.size() - 4;  // "...,-1,46" then "60\r\n"
      out_.write(line.data(), static_cast<std::streamsize>(cut)).flush();
      out_.write(line.data() + cut, static_cast<std::streamsize>(line.size() - cut)).flush();
    }
  }

  std::ofstream out_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(LogFile, AGrowingLogNeverShowsAHalfWrittenLine) {
  TempDir dir;
  const std::string name = dir.File("growing.csv");
  TempDir::Write(name, "");
  int loads = 0, tornTails = 0;
  {
    TearingWriter writer(name);
    // Loads that find the file still empty do not count, up to a bound.
    for (int tries = 0; loads < 40 && tries < 1000000; ++tries) {
      const LogLoad load = LoadLog(name);
      if (load.fault == LogFault::kEmpty) continue;
      ++loads;
      ASSERT_EQ(load.fault, LogFault::kNone) << "line " << load.line;
      tornTails += load.tornTail;
      // The last line shown is a whole one, the one that many lines in.
      ASSERT_EQ(load.plot.Value(0), TearingWriter::First(load.plot.Lines() - 1));
      ASSERT_EQ(load.plot.Value(1), -1);
      ASSERT_EQ(load.plot.Value(2), 4660);
    }
  }
  EXPECT_EQ(loads, 40);
  RecordProperty("TornTails", tornTails);
}

// Where each line's reading lands when the buckets are halved one step at a time, as
// often as it takes for the line to fit: each bucket's earliest and latest line, lowest
// and highest reading.
std::vector<Stretch> FoldedStepByStep(
    const std::vector<std::pair<std::int64_t, std::int16_t>>& lines, std::int64_t& width) {
  constexpr std::int64_t kBuckets = LogPlot::kBuckets;
  std::int64_t origin = lines.front().first;
  width = 1;
  for (const auto& line : lines) {
    while (line.first < origin) {
      origin -= kBuckets * width;
      width *= 2;
    }
    while (line.first >= origin + kBuckets * width) width *= 2;
  }
  std::map<std::int64_t, Stretch> buckets;
  for (const auto& [t, value] : lines) {
    const auto [at, fresh] = buckets.try_emplace((t - origin) / width, Stretch{t, t, value, value});
    Stretch& s = at->second;
    s = {std::min(s.first, t), std::max(s.last, t), std::min(s.min, value), std::max(s.max, value)};
  }
  std::vector<Stretch> folded;
  for (const auto& [bucket, s] : buckets) folded.push_back(s);
  return folded;
}

// Times that jump by years, forwards and back, between runs of lines a second apart.
TEST(LogFile, TimesThatJumpYearsFoldAsHalvingStepByStepWould) {
  std::mt19937 random(11);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::pair<std::int64_t, std::int16_t>> lines;
    std::string text;
    std::int64_t t = SecondsOf({2004, 1, 3, 14, 5, 10});
    for (int run = 0; run < 12; ++run) {
      const std::int64_t jump = static_cast<std::int64_t>(random() % 600) * 86400 * 30;
      t += random() % 3 == 0 ? -jump : jump;
      t = std::clamp(t, SecondsOf({0, 1, 1, 0, 0, 0}), SecondsOf({9999, 12, 31, 23, 0, 0}));
      for (int i = 0; i < 50; ++i, ++t) {
        const auto value = static_cast<std::int16_t>(random());
        lines.emplace_back(t, value);
        text += FormatLogLine(LocalTimeOf(t), {ValueArray{value}, 1, 1, {}, 1000});
      }
    }
    const LogLoad load = ParseLog(text);
    ASSERT_EQ(load.fault, LogFault::kNone) << "line " << load.line;
    std::int64_t width = 0;
    const std::vector<Stretch> expected = FoldedStepByStep(lines, width);
    EXPECT_EQ(load.plot.BucketSeconds(), width);
    const std::vector<Stretch> trend = load.plot.Trend(0);
    ASSERT_EQ(trend.size(), expected.size()) << "round " << round;
    for (std::size_t i = 0; i < trend.size(); ++i) {
      EXPECT_EQ(trend[i].first, expected[i].first) << i;
      EXPECT_EQ(trend[i].last, expected[i].last) << i;
      EXPECT_EQ(trend[i].min, expected[i].min) << i;
      EXPECT_EQ(trend[i].max, expected[i].max) << i;
    }
  }
}

// Days of lines at one a second, with lines across every read piece, a stop of an
// hour, a clock set back before the first line and a field left empty: the
// folded plot holds every reading, and its gaps only where replies were missing.
TEST(LogFile, FoldsALongLogWithoutLosingAReading) {
  TempDir dir;
  const std::int64_t start = SecondsOf({2004, 1, 3, 0, 0, 0});
  std::string text;
  std::mt19937 random(7);
  std::int16_t lowest = 32767, highest = -32768;
  long long lines = 0;
  const auto line = [&](std::int64_t seconds, std::int16_t value, bool second) {
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
    const ValueArray values{value, 5};
    text += FormatLogLine(LocalTimeOf(seconds), {values, second ? 2 : 1, 2, {}, 1000});
    ++lines;
  };
  const std::int64_t stopAt = start + 100000;
  for (std::int64_t t = start; t < start + 200000; ++t) {
    if (t >= stopAt && t < stopAt + 3600) continue;
    line(t, static_cast<std::int16_t>(random() % 2001 - 1000), t % 7 != 0);
  }
  line(start - 86400, 1234, true);  // a day before the first line
  const std::string name = dir.File("long.csv");
  TempDir::Write(name, text);

  const LogLoad load = LoadLog(name);
  ASSERT_EQ(load.fault, LogFault::kNone) << "line " << load.line;
  const LogPlot& plot = load.plot;
  EXPECT_EQ(plot.Lines(), lines);
  EXPECT_EQ(plot.Interval(), 1);
  EXPECT_EQ(plot.Span(), std::pair(start - 86400, start + 199999));
  EXPECT_GE(plot.BucketSeconds() * LogPlot::kBuckets, 286400);
  const std::vector<Stretch> trend = plot.Trend(0);
  ASSERT_LE(trend.size(), static_cast<std::size_t>(LogPlot::kBuckets));
  std::int16_t foldedLow = 32767, foldedHigh = -32768;
  std::vector<std::int64_t> breaks;
  for (const Stretch& s : trend) {
    foldedLow = std::min(foldedLow, s.min);
    foldedHigh = std::max(foldedHigh, s.max);
    if (!s.joined) breaks.push_back(s.first);
  }
  EXPECT_EQ(foldedLow, lowest);
  EXPECT_EQ(foldedHigh, highest);
  ASSERT_EQ(breaks.size(), 3u);  // the first reading, after the lone early line, after the stop
  EXPECT_EQ(breaks[0], start - 86400);
  EXPECT_LE(breaks[2] - stopAt, plot.BucketSeconds() + 3600);
  EXPECT_GE(breaks[2], stopAt + 3600);
  EXPECT_EQ(plot.Value(0), 1234);
  EXPECT_EQ(plot.Value(1), 5);
  EXPECT_FALSE(plot.Trend(1).empty());
}

}  // namespace
}  // namespace telvaro
