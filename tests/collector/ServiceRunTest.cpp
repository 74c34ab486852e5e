// The program as systemd runs it, without a broker: what it tells systemd through
// NOTIFY_SOCKET, and its CSV housekeeping across midnight on the test clock.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "collector/ReadingTime.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CollectorFiles.h"
#include "tests/support/CollectorProcess.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/PlcSimProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace telvaro::collector {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::ExitedWith;
using testing_support::GunzippedText;
using testing_support::RunningSim;
using testing_support::TempDir;
using testing_support::WaitUntil;

std::string ConfigText(std::uint16_t sim, std::uint16_t broker, const std::string& extra) {
  return "[Collector]\nLogFolder=logs\nStateFolder=state\n" + extra +
         "[MQTT]\nHost=127.0.0.1\nPort=" + std::to_string(broker) +
         "\nReconnectMax=1\n[Module a]\nIPAddress=127.0.0.1\nPortNo=" + std::to_string(sim) +
         "\nDeviceNum=2\n[Module b]\nIPAddress=127.0.0.1\nPortNo=" + std::to_string(sim) + "\n";
}

// What systemd would be told: a datagram socket of the test's own at NOTIFY_SOCKET.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const timeval wait{0, 200000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~NotifySocket() {
    if (fd_ >= 0) close(fd_);
  }
  bool Bound() const { return bound_; }

  // The next message that holds `line` as one of its lines, within `limit`.
  std::optional<std::string> WaitFor(const std::string& line, std::chrono::seconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) continue;
      const std::string message(buffer, static_cast<std::size_t>(n));
      if (("\n" + message + "\n").find("\n" + line + "\n") != std::string::npos) return message;
    }
    return std::nullopt;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

TEST(ServiceRun, TellsSystemdReadyOnceEveryModulePollsAndFeedsTheWatchdogFromItsLoop) {
  RunningSim sim;
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  TempDir dir;
  testing_support::ReservedPort broker;
  const std::string config = dir.File("c.ini");
  TempDir::Write(config, ConfigText(sim.Port(), broker.Port(), ""));
  NotifySocket notify(dir.File("notify"));
  ASSERT_TRUE(notify.Bound());
  ChildProcess child(COLLECTOR_PATH, {config},
                     {"NOTIFY_SOCKET=" + dir.File("notify"), "WATCHDOG_USEC=400000"});

  const std::optional<std::string> ready = notify.WaitFor("READY=1");
  ASSERT_TRUE(ready) << child.Stderr();
  // Every module polls by then, and the status is one line of counts.
  EXPECT_EQ(child.StderrLines("telvaro-collector: a: polling ").size(), 1u) << child.Stderr();
  EXPECT_EQ(child.StderrLines("telvaro-collector: b: polling ").size(), 1u) << child.Stderr();
  EXPECT_TRUE(std::regex_search(*ready, std::regex("(^|\n)STATUS=2 modules: \\d+ ok, \\d+ "
                                                   "timeout, \\d+ error; \\d+ queued(\n|$)")))
      << *ready;
  EXPECT_TRUE(notify.WaitFor("WATCHDOG=1")) << child.Stderr();

  ASSERT_EQ(kill(child.Pid(), SIGHUP), 0);
  EXPECT_TRUE(notify.WaitFor("RELOADING=1")) << child.Stderr();
  EXPECT_TRUE(notify.WaitFor("READY=1")) << child.Stderr();
  ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
  EXPECT_TRUE(notify.WaitFor("STOPPING=1")) << child.Stderr();
  EXPECT_TRUE(ExitedWith(child.WaitExit(), 0)) << child.Stderr();
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The test clock starts three seconds before midnight: the day that ends is gzipped once its
// last line is written, a day that passes KeepDays at midnight leaves, the new file stays.
TEST(ServiceRun, HousekeepingGzipsTheDayThatEndsAtMidnightAndRemovesWhatPassesKeepDays) {
  RunningSim sim;
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  TempDir dir;
  testing_support::ReservedPort broker;
  const std::string config = dir.File("c.ini");
  TempDir::Write(config, ConfigText(sim.Port(), broker.Port(), "KeepDays=2\nCompress=gzip\n"));
  const fs::path logs = dir.Path() / "logs" / "a";
  fs::create_directories(logs);
  const std::string old = "2026-12-15,10:00:00,1,2\r\n";
  TempDir::Write((logs / "2026-12-14 08-00-00.csv").string(), old);  // past KeepDays at once
  TempDir::Write((logs / "2026-12-15 10-00-00.csv").string(), old);  // past it at midnight
  TempDir::Write((logs / "2026-12-16 10-00-00.csv").string(), old);  // kept, gzipped
  ChildProcess child(COLLECTOR_PATH, {config},
                     {std::string("TZ=") + testing_support::kCollectorZone,
                      std::string(kTestClockVariable) + "=2026-12-17 23:59:57"});

  const auto today = [&] {
    for (const std::string& name : Names(logs)) {
      if (name.rfind("2026-12-17 ", 0) == 0) return name;
    }
    return std::string();
  };
  ASSERT_TRUE(WaitUntil([&] { return !today().empty(); }, 10s)) << child.Stderr();
  const std::string yesterday = today();
  // The file being written is never touched, the day over is, before midnight.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(logs / "2026-12-16 10-00-00.csv.gz"); }, 10s))
      << child.Stderr();
  EXPECT_FALSE(fs::exists(logs / "2026-12-14 08-00-00.csv"));
  EXPECT_EQ(yesterday.substr(yesterday.size() - 4), ".csv");

  const auto newDay = [&] {
    for (const std::string& name : Names(logs)) {
      if (name.rfind("2026-12-18 ", 0) == 0) return name;
    }
    return std::string();
  };
  ASSERT_TRUE(WaitUntil(
      [&] {
        return !newDay().empty() && fs::exists(logs / (yesterday + ".gz")) &&
               !fs::exists(logs / "2026-12-15 10-00-00.csv.gz");
      },
      15s))
      << child.Stderr() << testing::PrintToString(Names(logs));
  ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
  EXPECT_TRUE(ExitedWith(child.WaitExit(), 0)) << child.Stderr();

  EXPECT_EQ(Names(logs),
            (std::vector<std::string>{"2026-12-16 10-00-00.csv.gz", yesterday + ".gz", newDay()}));
  EXPECT_EQ(GunzippedText((logs / "2026-12-16 10-00-00.csv.gz").string()), old);
  // The day's every line, the last one before midnight, and nothing of the next day.
  const std::string ended = GunzippedText((logs / (yesterday + ".gz")).string());
  EXPECT_TRUE(std::regex_match(ended, std::regex("(2026-12-17,23:59:5[789],\\d+,\\d+\r\n)+")))
      << ended;
  EXPECT_NE(ended.find("2026-12-17,23:59:59,"), std::string::npos) << ended;
  const std::string next = TempDir::Read((logs / newDay()).string());
  EXPECT_EQ(next.rfind("2026-12-18,00:00:0", 0), 0u) << next;
  EXPECT_TRUE(child.StderrLines("telvaro-collector: cannot").empty()) << child.Stderr();
}

}  // namespace
}  // namespace telvaro::collector
