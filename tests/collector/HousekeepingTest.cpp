#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "collector/Housekeeping.h"
#include "tests/support/CollectorFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

namespace telvaro::collector {
namespace {

namespace fs = std::filesystem;
using testing_support::GunzippedText;
using testing_support::PrintTo;
using testing_support::RowName;
using testing_support::TempDir;

constexpr LocalTime kToday{2026, 12, 17, 0, 0, 5};

// What a press's folder holds after one sweep: name -> its text (a .gz unpacked).
std::map<std::string, std::string> Folder(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (fs::is_symlink(entry.symlink_status())) {
      files[name] = "(link)";
    } else if (entry.is_directory()) {
      files[name] = "(folder)";
    } else {
      files[name] = entry.path().extension() == ".gz" ? GunzippedText(entry.path().string())
                                                      : TempDir::Read(entry.path().string());
    }
  }
  return files;
}

struct Row {
  const char* name;
  HousekeepingRules rules;
  std::map<std::string, std::string> after;
};

class HousekeepingSweep : public testing::TestWithParam<Row> {};

// Today's file, yesterday's two (one still open), one of a week ago gzipped already, one of
// ten days ago, and what is none of the logs' own.
TEST_P(HousekeepingSweep, TouchesOnlyTheLogsItsRulesName) {
  TempDir dir;
  const fs::path press = dir.Path() / "press-1";
  fs::create_directories(press);
  const std::map<std::string, std::string> before = {
      {"2026-12-17 00-00-01.csv", "today\r\n"},
      {"2026-12-16 08-00-00.csv", "yesterday\r\n"},
      {"2026-12-16 23-00-00.csv", "yesterday, open\r\n"},
      {"2026-12-07 08-00-00.csv", "ten days ago\r\n"},
      {"notes.txt", "mine\r\n"},
  };
  for (const auto& [name, text] : before) TempDir::Write((press / name).string(), text);
  {
    gzFile file = gzopen((press / "2026-12-10 08-00-00.csv.gz").c_str(), "wb");
    gzputs(file, "a week ago\r\n");
    gzclose(file);
  }
  fs::create_symlink(press / "notes.txt", press / "2026-12-01 00-00-00.csv");
  std::vector<std::string> said;
  Housekeeping keeper(dir.Path().string(), GetParam().rules,
                      [&](const std::string& line) { said.push_back(line); });
  keeper.InUse("press-1", (press / "2026-12-16 23-00-00.csv").string());
  keeper.Sweep(kToday);
  EXPECT_EQ(Folder(press), GetParam().after);
  EXPECT_TRUE(said.empty()) << said.front();
}

const std::map<std::string, std::string> kKept = {
    {"2026-12-17 00-00-01.csv", "today\r\n"},
    {"2026-12-16 23-00-00.csv", "yesterday, open\r\n"},
    {"notes.txt", "mine\r\n"},
    {"2026-12-01 00-00-00.csv", "(link)"},
};

std::map<std::string, std::string> With(std::map<std::string, std::string> files,
                                        const std::map<std::string, std::string>& more) {
  files.insert(more.begin(), more.end());
  return files;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, HousekeepingSweep,
    testing::Values(Row{"GzipOnly",
                        {0, true},
                        With(kKept, {{"2026-12-16 08-00-00.csv.gz", "yesterday\r\n"},
                                     {"2026-12-10 08-00-00.csv.gz", "a week ago\r\n"},
                                     {"2026-12-07 08-00-00.csv.gz", "ten days ago\r\n"}})},
                    Row{"KeepAWeek",
                        {7, false},
                        With(kKept, {{"2026-12-16 08-00-00.csv", "yesterday\r\n"},
                                     {"2026-12-10 08-00-00.csv.gz", "a week ago\r\n"}})},
                    Row{"Both",
                        {7, true},
                        With(kKept, {{"2026-12-16 08-00-00.csv.gz", "yesterday\r\n"},
                                     {"2026-12-10 08-00-00.csv.gz", "a week ago\r\n"}})},
                    Row{"KeepOneDay",
                        {1, true},
                        With(kKept, {{"2026-12-16 08-00-00.csv.gz", "yesterday\r\n"}})}),
    RowName());

// A file that cannot be gzipped stays whole, said once however often it is tried; after
// midnight the day's last file, once the module has left it, goes like the others.
TEST(Housekeeping, KeepsWhatItCannotGzipAndTakesTheOpenFileOnceLeft) {
  TempDir dir;
  const fs::path press = dir.Path() / "press-1";
  fs::create_directories(press);
  const std::string blocked = (press / "2026-12-15 08-00-00.csv").string();
  const std::string open = (press / "2026-12-16 23-00-00.csv").string();
  TempDir::Write(blocked, "blocked\r\n");
  TempDir::Write(open, "open\r\n");
  fs::create_directories(blocked + ".gz.new");  // where the gzip would be written
  std::vector<std::string> said;
  Housekeeping keeper(dir.Path().string(), {0, true},
                      [&](const std::string& line) { said.push_back(line); });
  keeper.InUse("press-1", open);
  keeper.Sweep(kToday);
  keeper.Sweep(kToday);
  EXPECT_EQ(TempDir::Read(blocked), "blocked\r\n");
  EXPECT_FALSE(fs::exists(blocked + ".gz"));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].rfind("cannot gzip the CSV file " + blocked + " (kept as it is): ", 0), 0u)
      << said[0];
  EXPECT_EQ(TempDir::Read(open), "open\r\n");

  keeper.InUse("press-1", (press / "2026-12-17 00-00-01.csv").string());
  keeper.Sweep(kToday);
  EXPECT_FALSE(fs::exists(open));
  EXPECT_EQ(GunzippedText(open + ".gz"), "open\r\n");
}

TEST(Housekeeping, CountsDaysAcrossMonthsYearsAndLeapDays) {
  EXPECT_EQ(DayNumber(1970, 1, 1), 0);
  EXPECT_EQ(DayNumber(2027, 1, 1) - DayNumber(2026, 12, 31), 1);
  EXPECT_EQ(DayNumber(2028, 3, 1) - DayNumber(2028, 2, 28), 2);
  EXPECT_EQ(DayNumber(2100, 3, 1) - DayNumber(2100, 2, 28), 1);
  EXPECT_EQ(DayNumber(2026, 12, 17), 20804);
}

}  // namespace
}  // namespace telvaro::collector
