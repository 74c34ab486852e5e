#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "core/CsvLog.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/FixedClock.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

namespace telvaro {
namespace {

using testing_support::FaultyFiles;
using testing_support::FixedClock;
using testing_support::PathOf;
using testing_support::PrintTo;
using testing_support::RowName;
using testing_support::TempDir;
using testing_support::Utf8Of;
using testing_support::WorkingDirectory;

constexpr LocalTime kNow{2004, 1, 3, 14, 5, 10};

// The devices and interval do not show in the line.
Reading ReadingOf(const ValueArray& values, int replyWords, std::int32_t deviceNum) {
  return {values, replyWords, deviceNum, {}, 0};
}

// The file error a line of `fields` zeros raises, as "create NAME" or "write NAME", or ""
// when it went in.
std::string AppendError(CsvLog& log, std::int32_t fields = 1) {
  try {
    log.AppendLine(ReadingOf(ValueArray{}, fields, fields));
    return "";
  } catch (const EFileError& error) {
    return (error.Kind() == EFileError::kCannotCreate ? "create " : "write ") + error.FileName();
  }
}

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

class LogLine : public testing::TestWithParam<LineCase> {};

TEST_P(LogLine, HasDateTimeAndOneFieldPerValue) {
  const auto& row = GetParam();
  ValueArray values{};
  std::copy(row.values.begin(), row.values.end(), values.begin());
  EXPECT_EQ(FormatLogLine(kNow, ReadingOf(values, row.replyWords, row.deviceNum)), row.expected);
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
    const std::string line = FormatLogLine(kNow, ReadingOf(values, 1024, count));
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
  log.AppendLine(ReadingOf(values, 2, 2));
  values[0] = 2;
  log.AppendLine(ReadingOf(values, 2, 2));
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
  log.AppendLine(ReadingOf(values, 1, 1));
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
    EXPECT_EQ(AppendError(log), "create " + name);
  }
}

TEST(CsvLog, AFailedWriteRaisesTheWriteErrorAndLeavesNoPartialLine) {
  TempDir dir;
  FixedClock clock(kNow);
  const std::string name = dir.File("full.csv");
  TempDir::Write(name, "2004-01-03,14:05:09,7\r\n");
  // A disk that fills up part-way through the line.
  FaultyFiles files;
  files.halfWrites = true;
  CsvLog log(name, clock, files);
  EXPECT_EQ(AppendError(log, 3), "write " + name) << "a short write went unreported";
  EXPECT_EQ(TempDir::Read(name), "2004-01-03,14:05:09,7\r\n");
}

TEST(CsvLog, AWriteToAFullDeviceIsReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  FixedClock clock(kNow);
  CsvLog log("/dev/full", clock);
  EXPECT_THROW(log.AppendLine(ReadingOf(ValueArray{}, 1, 1)), EFileError);
}

constexpr const char* kLine = "2004-01-03,14:05:10,0\r\n";

TEST(CsvLog, AFailedCloseRaisesTheWriteErrorAndTakesTheLineOutAgain) {
  TempDir dir;
  FixedClock clock(kNow);
  const std::string name = dir.File("lost.csv");
  TempDir::Write(name, "2004-01-03,14:05:09,7\r\n");
  FaultyFiles files;
  files.failClose = true;
  CsvLog log(name, clock, files);
  EXPECT_EQ(AppendError(log), "write " + name);
  EXPECT_EQ(TempDir::Read(name), "2004-01-03,14:05:09,7\r\n");
  files.failClose = false;
  EXPECT_EQ(AppendError(log), "");
  EXPECT_EQ(TempDir::Read(name), std::string("2004-01-03,14:05:09,7\r\n") + kLine);
}

TEST(CsvLog, TheFullPathIsFixedWhenTheLogIsMade) {
  TempDir dir;
  const auto first = PathOf(dir.File("first")), second = PathOf(dir.File("second"));
  std::filesystem::create_directory(first);
  std::filesystem::create_directory(second);
  FixedClock clock(kNow);
  std::optional<CsvLog> log;
  {
    WorkingDirectory in(first);
    log.emplace("2004-01-03 14-05-09.csv", clock);
  }
  WorkingDirectory in(second);
  EXPECT_EQ(AppendError(*log), "");
  EXPECT_EQ(TempDir::Read(Utf8Of(first / "2004-01-03 14-05-09.csv")), kLine);
  EXPECT_FALSE(std::filesystem::exists(second / "2004-01-03 14-05-09.csv"));
  EXPECT_EQ(log->FileName(), "2004-01-03 14-05-09.csv") << "the name shown stays as made";
}

#ifndef _WIN32
// Windows does not let a process's working directory be deleted.
TEST(CsvLog, AWorkingDirectoryDeletedAndMadeAgainIsWrittenAgain) {
  TempDir dir;
  const auto folder = PathOf(dir.File("run"));
  std::filesystem::create_directory(folder);
  WorkingDirectory in(folder);
  FixedClock clock(kNow);
  CsvLog log("x.csv", clock);
  EXPECT_EQ(AppendError(log), "");
  std::filesystem::remove_all(folder);
  EXPECT_EQ(AppendError(log), "create x.csv");
  std::filesystem::create_directory(folder);
  EXPECT_EQ(AppendError(log), "");
  EXPECT_EQ(TempDir::Read(Utf8Of(folder / "x.csv")), kLine);
}
#endif

TEST(CsvLog, AJapaneseFolderAndFileNameAreUsedAsTheyAre) {
  TempDir dir;
  const auto folder = PathOf(dir.File("計測データ"));
  std::filesystem::create_directory(folder);
  FixedClock clock(kNow);
  CsvLog named(dir.File("計測データ/ライン１.csv"), clock);
  EXPECT_EQ(AppendError(named), "");
  EXPECT_EQ(TempDir::Read(Utf8Of(folder / PathOf("ライン１.csv"))), kLine);
  WorkingDirectory in(folder);
  CsvLog relative("2004-01-03 14-05-09.csv", clock);
  EXPECT_EQ(AppendError(relative), "");
  EXPECT_EQ(TempDir::Read(Utf8Of(folder / "2004-01-03 14-05-09.csv")), kLine);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
}

// Another program holds the file open and lets no one else write to it, as a
// spreadsheet does.
class ForeignWriter {
 public:
  explicit ForeignWriter(const std::string& path) {
#ifdef _WIN32
    handle_ = ::CreateFileW(PathOf(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    holds_ = handle_ != INVALID_HANDLE_VALUE;
#else
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    holds_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
#endif
  }
  ~ForeignWriter() {
    Release();
  }
  ForeignWriter(const ForeignWriter&) = delete;
  ForeignWriter& operator=(const ForeignWriter&) = delete;

  bool Holds() const {
    return holds_;
  }
  void Release() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
#else
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
#endif
  }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
  bool holds_ = false;
};

TEST(CsvLog, AFileHeldByAnotherWriterGivesTheCreateErrorUntilItIsReleased) {
  TempDir dir;
  FixedClock clock(kNow);
  const std::string name = dir.File("held.csv");
  TempDir::Write(name, "2004-01-03,14:05:09,7\r\n");
  CsvLog log(name, clock);
  ForeignWriter other(name);
  ASSERT_TRUE(other.Holds());
  EXPECT_EQ(AppendError(log), "create " + name);
  EXPECT_EQ(TempDir::Read(name), "2004-01-03,14:05:09,7\r\n");
  other.Release();
  EXPECT_EQ(AppendError(log), "");
  EXPECT_EQ(TempDir::Read(name), std::string("2004-01-03,14:05:09,7\r\n") + kLine);
}

TEST(CsvLog, AppendsPastFourGibibytes) {
  TempDir dir;
  FixedClock clock(kNow);
  const std::string name = dir.File("long run.csv");
  TempDir::Write(name, "");
  // Sparse where the file system allows: no disk space is taken for the gap.
  constexpr std::uintmax_t kLarge = (std::uintmax_t{1} << 32) + 5;
  std::error_code refused;
  std::filesystem::resize_file(PathOf(name), kLarge, refused);
  if (refused) GTEST_SKIP() << "no large file here: " << refused.message();
  CsvLog log(name, clock);
  EXPECT_EQ(AppendError(log), "");
  EXPECT_EQ(std::filesystem::file_size(PathOf(name)), kLarge + std::string(kLine).size());
  std::ifstream in(PathOf(name), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(kLarge));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kLine);
}

}  // namespace
}  // namespace telvaro
