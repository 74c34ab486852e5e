#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "TempDir.h"
#include "core/Settings.h"

namespace telvaro {
namespace {

using testing_support::TempDir;

constexpr const char* kFirstRunFile =
    "[Setup]\r\nIPAddress=192.168.3.250\r\nPortNo=5000\r\nInterval=1\r\nTimeOut=100\r\n"
    "DeviceName=9\r\nDeviceStart=0\r\nDeviceNum=10\r\n";

TEST(IniPath, ReplacesOrAppendsTheExtension) {
  EXPECT_EQ(IniPathFor("/opt/telvaro/Telvaro.exe"), "/opt/telvaro/Telvaro.ini");
  EXPECT_EQ(IniPathFor("/opt/telvaro/Telvaro"), "/opt/telvaro/Telvaro.ini");
  EXPECT_EQ(IniPathFor("/opt/v1.2/Telvaro"), "/opt/v1.2/Telvaro.ini");
  EXPECT_EQ(IniPathFor("/opt/a.b.c"), "/opt/a.b.ini");
  EXPECT_TRUE(IniPath().ends_with("/core_tests.ini")) << IniPath();
}

TEST(Settings, MissingFileGivesDefaultsAndTheFirstSaveWritesAllSevenKeys) {
  TempDir dir;
  const std::string path = dir.File("Telvaro.ini");
  const TMonitorSettings settings = Load(path);
  EXPECT_EQ(settings, TMonitorSettings{});
  ASSERT_TRUE(Save(settings, path));
  EXPECT_EQ(TempDir::Read(path), kFirstRunFile);
}

TEST(Settings, MissingKeysTakeDefaultsAndStoredValuesAreUsedUnchanged) {
  TempDir dir;
  const std::string path = dir.File("Telvaro.ini");
  TempDir::Write(path, "[Setup]\nIPAddress=127.0.0.1\nPortNo=65536\nDeviceNum=0\nTimeOut=x\n");
  const TMonitorSettings settings = Load(path);
  EXPECT_EQ(settings.IPAddress, "127.0.0.1");
  EXPECT_EQ(settings.PortNo, 65536);
  EXPECT_EQ(settings.DeviceNum, 0);
  EXPECT_EQ(settings.TimeOut, 100);
  EXPECT_EQ(settings.Interval, 1);
  EXPECT_EQ(settings.DeviceName, 9);
}

TEST(Settings, AnOverlongAddressIsCutTo1023Characters) {
  TempDir dir;
  const std::string path = dir.File("Telvaro.ini");
  TempDir::Write(path, "[Setup]\r\nIPAddress=" + std::string(5000, 'a') + "\r\n");
  EXPECT_EQ(Load(path).IPAddress, std::string(1023, 'a'));
}

TEST(Settings, SaveKeepsForeignLinesAndWritesNegativeNumbers) {
  TempDir dir;
  const std::string path = dir.File("Telvaro.ini");
  TempDir::Write(path, "; site notes\n[Setup]\nPortNo=1\nOperator=Sato\n[Extra]\nk=v\n");
  TMonitorSettings settings;
  settings.IPAddress = "127.0.0.1";
  settings.DeviceName = -1;
  ASSERT_TRUE(Save(settings, path));
  EXPECT_EQ(TempDir::Read(path),
            "; site notes\r\n[Setup]\r\nPortNo=5000\r\nOperator=Sato\r\nIPAddress=127.0.0.1\r\n"
            "Interval=1\r\nTimeOut=100\r\nDeviceName=-1\r\nDeviceStart=0\r\nDeviceNum=10\r\n"
            "[Extra]\r\nk=v\r\n");
  EXPECT_EQ(Load(path), settings);
}

// The file size limit makes the new file's write fail part-way, as a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

std::size_t EntriesIn(const std::string& directory) {
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) {
    ++entries;
  }
  return entries;
}

TEST(Settings, AnInterruptedSaveIsReportedAndLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string path = dir.File("Telvaro.ini");
  const std::string old = "[Setup]\r\nPortNo=1\r\n";
  TempDir::Write(path, old);
  bool saved = true;
  {
    FileSizeLimit limit(old.size() + 10);
    saved = Save(TMonitorSettings{}, path);
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(TempDir::Read(path), old);
  EXPECT_EQ(EntriesIn(std::filesystem::path(path).parent_path().string()), 1u)
      << "a half-written file was left behind";
}

TEST(Settings, AFileThatCannotBeReadOrReplacedIsReported) {
  TempDir dir;
  const std::string blocked = dir.File("blocked.ini");
  std::filesystem::create_directory(blocked);
  EXPECT_FALSE(Save(TMonitorSettings{}, blocked));
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
  EXPECT_FALSE(Save(TMonitorSettings{}, dir.File("missing/Telvaro.ini")));
}

}  // namespace
}  // namespace telvaro
