#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "collector/Module.h"
#include "collector/ModuleLog.h"
#include "core/CsvLine.h"
#include "core/DeviceKinds.h"
#include "tests/support/TempDir.h"

namespace telvaro::collector {

void PrintTo(const CsvFault& fault, std::ostream* out) {
  *out << fault.file << ": " << fault.why;
}

namespace {

using testing_support::TempDir;

// Gives the readings it is told, in turn, and counts them.
class ListClock final : public IReadingClock {
 public:
  explicit ListClock(std::vector<ReadingTime> times) : times_(std::move(times)) {}
  ReadingTime Now() override { return times_.at(next_++); }
  std::size_t next_ = 0;

 private:
  std::vector<ReadingTime> times_;
};

std::vector<std::string> Files(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The collector's two halves together: stamped and named on the loop, written by the store.
struct Logged {
  std::vector<std::string> published;
  std::vector<std::optional<CsvFault>> faults;
};

void LogAll(ModuleLog& log, int count) {
  ValueArray values{};
  for (std::int16_t i = 0; i < count; ++i) {
    values[0] = i;
    log.AppendLine({values, 2, 2, {DeviceKinds[9].deviceCode, 0}, 1000});
  }
}

ModuleLog::Taken WriteEach(CsvWriter& writer, Logged& logged) {
  return
      [&writer, &logged](const ReadingTime& time, const Reading& reading, const std::string& path) {
        // The line and the message come from one clock reading.
        logged.published.push_back(FormatLogLine(time.local, reading));
        logged.faults.push_back(writer.Append(path, time.local, reading));
      };
}

TEST(ModuleLog, ARunAcrossMidnightOpensANewFileAndLosesOrDoublesNoLine) {
  TempDir dir;
  ListClock clock({{{2026, 12, 17, 23, 59, 58}, 500, 540},
                   {{2026, 12, 17, 23, 59, 59}, 999, 540},
                   {{2026, 12, 18, 0, 0, 0}, 1, 540},
                   {{2026, 12, 18, 0, 0, 1}, 2, 540}});
  NoFollowFiles files;
  CsvWriter writer(files);
  Logged logged;
  ModuleLog log(dir.Path().string(), clock, WriteEach(writer, logged));
  LogAll(log, 4);
  EXPECT_EQ(clock.next_, 4u);  // one reading a reply
  ASSERT_EQ(Files(dir.Path()),
            (std::vector<std::string>{"2026-12-17 23-59-58.csv", "2026-12-18 00-00-00.csv"}));
  EXPECT_EQ(TempDir::Read(dir.File("2026-12-17 23-59-58.csv")),
            "2026-12-17,23:59:58,0,0\r\n2026-12-17,23:59:59,1,0\r\n");
  EXPECT_EQ(TempDir::Read(dir.File("2026-12-18 00-00-00.csv")),
            "2026-12-18,00:00:00,2,0\r\n2026-12-18,00:00:01,3,0\r\n");
  EXPECT_EQ(logged.published, (std::vector<std::string>{
                                  "2026-12-17,23:59:58,0,0\r\n", "2026-12-17,23:59:59,1,0\r\n",
                                  "2026-12-18,00:00:00,2,0\r\n", "2026-12-18,00:00:01,3,0\r\n"}));
  EXPECT_EQ(log.FilePath(), dir.File("2026-12-18 00-00-00.csv"));
}

TEST(ModuleLog, AFolderTakenAwayIsMadeAgain) {
  TempDir dir;
  const std::string folder = dir.File("m");
  ListClock clock({{{2026, 12, 17, 1, 2, 3}, 0, 0}});
  NoFollowFiles files;
  CsvWriter writer(files);
  Logged logged;
  ModuleLog log(folder, clock, WriteEach(writer, logged));
  LogAll(log, 1);
  EXPECT_EQ(logged.faults, std::vector<std::optional<CsvFault>>{std::nullopt});
  EXPECT_EQ(TempDir::Read(folder + "/2026-12-17 01-02-03.csv"), "2026-12-17,01:02:03,0,0\r\n");
}

TEST(ModuleLog, ALineThatCannotBeWrittenIsStillHandedOnWithTheFault) {
  TempDir dir;
  const std::string folder = dir.File("m");
  TempDir::Write(folder, "a file where the folder should be");
  ListClock clock({{{2026, 12, 17, 1, 2, 3}, 0, 0}});
  NoFollowFiles files;
  CsvWriter writer(files);
  Logged logged;
  ModuleLog log(folder, clock, WriteEach(writer, logged));
  LogAll(log, 1);
  EXPECT_EQ(logged.published.size(), 1u);
  // The system's reason, as the journal's faults give theirs.
  const CsvFault expected{folder + "/2026-12-17 01-02-03.csv", "Not a directory"};
  EXPECT_EQ(logged.faults, std::vector<std::optional<CsvFault>>{expected});
}

TEST(ModuleLog, ALinkInPlaceOfTheCsvFileIsNeverWrittenThrough) {
  TempDir dir;
  const std::string target = dir.File("target"), file = dir.File("2026-12-17 01-02-03.csv");
  TempDir::Write(target, "precious\n");
  std::filesystem::create_symlink(target, file);
  ListClock clock({{{2026, 12, 17, 1, 2, 3}, 0, 0}});
  NoFollowFiles files;
  CsvWriter writer(files);
  Logged logged;
  ModuleLog log(dir.Path().string(), clock, WriteEach(writer, logged));
  LogAll(log, 1);
  const CsvFault expected{file, "Too many levels of symbolic links"};
  EXPECT_EQ(logged.faults, std::vector<std::optional<CsvFault>>{expected});
  EXPECT_EQ(TempDir::Read(target), "precious\n");
}

struct StateRow {
  std::string name;
  Status status;
  std::optional<ModuleState> state;
};

class StateOfTest : public testing::TestWithParam<StateRow> {};

TEST_P(StateOfTest, FollowsWhatTheCycleReports) {
  EXPECT_EQ(StateOf(GetParam().status), GetParam().state);
}

// A stray datagram is no change of state: a flood at one socket prints and publishes nothing.
INSTANTIATE_TEST_SUITE_P(
    Rows, StateOfTest,
    testing::Values(StateRow{"Stray", {StatusKind::kUnexpected, 31}, std::nullopt},
                    StateRow{"ClearedBeforeTheCheck", {StatusKind::kClear, 0}, std::nullopt},
                    StateRow{"Timeout", {StatusKind::kTimeout, 0}, ModuleState::kTimeout},
                    StateRow{"EndCode", {StatusKind::kErrorEndCode, 0xC059}, ModuleState::kError},
                    StateRow{"TooShort", {StatusKind::kTooShort, 3}, ModuleState::kError},
                    StateRow{
                        "LengthUnmatch", {StatusKind::kLengthUnmatch, 0}, ModuleState::kError}),
    [](const testing::TestParamInfo<StateRow>& row) { return row.param.name; });

}  // namespace
}  // namespace telvaro::collector
