#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>

#include "tests/support/CollectorFiles.h"
#include "tests/support/CollectorProcess.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/PlcSimProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace telvaro::collector {
namespace {

using namespace std::chrono_literals;
using testing_support::CollectorProcess;
using testing_support::CsvLines;
using testing_support::JournalLines;
using testing_support::RunningSim;
using testing_support::TempDir;
using testing_support::WaitUntil;

class RunTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Ok()) << sim_.Describe();
    const std::string port = std::to_string(sim_.Port());
    TempDir::Write(config_,
                   "[Collector]\nLogFolder=logs\nStateFolder=state\n"
                   "[MQTT]\nHost=127.0.0.1\nPort=" +
                       std::to_string(broker_.Port()) +
                       "\nReconnectMax=1\n"
                       "[Module a]\nIPAddress=127.0.0.1\nPortNo=" +
                       port +
                       "\nDeviceNum=3\n"
                       "[Module b]\nIPAddress=127.0.0.1\nPortNo=" +
                       port + "\nDeviceStart=100\nDeviceNum=2\n");
  }

  // Runs until each module has logged `lines` lines in all, then stops it with SIGTERM.
  std::string RunUntil(std::size_t lines) {
    CollectorProcess child(COLLECTOR_PATH, config_);
    const bool logged = WaitUntil(
        [&] {
          return CsvLines(dir_.Path(), "a").size() >= lines &&
                 CsvLines(dir_.Path(), "b").size() >= lines;
        },
        15s, [] { std::this_thread::sleep_for(20ms); });
    EXPECT_TRUE(logged) << child.Stderr();
    const std::optional<int> status = child.Signal(SIGTERM);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << child.Stderr();
    return child.Stderr();
  }

  // Each CSV line against the journal's payload of the same reading: one clock reading,
  // the same words, seq counting from 1.
  void ExpectJournalMatchesCsv(const std::string& name) {
    const std::vector<std::string> csv = CsvLines(dir_.Path(), name);
    const std::vector<std::string> journal = JournalLines(dir_.Path(), name);
    ASSERT_EQ(journal.size(), csv.size());
    const std::regex payload(
        R"re(\{"seq": (\d+), "time": "(\d{4}-\d\d-\d\d)T(\d\d:\d\d:\d\d)\.\d{3}[+-]\d\d:\d\d", )re"
        R"re("head": "(D\d+)", "values": \[(.*)\]\})re");
    for (std::size_t i = 0; i < csv.size(); ++i) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(journal[i], m, payload)) << journal[i];
      EXPECT_EQ(m[1].str(), std::to_string(i + 1));
      std::string values = m[5].str();
      values.erase(std::remove(values.begin(), values.end(), ' '), values.end());
      EXPECT_EQ(m[2].str() + "," + m[3].str() + "," + values, csv[i]);
      EXPECT_EQ(m[4].str(), name == "a" ? "D0" : "D100");
    }
  }

  RunningSim sim_{{"--set", "D0=1,-2,3", "--set", "D100=7,8"}};
  TempDir dir_;
  const std::string config_ = dir_.File("c.ini");
  // Where nothing listens: the broker is away for the whole test.
  testing_support::ReservedPort broker_;
};

TEST_F(RunTest, LogsAndJournalsEveryReadingWhileTheBrokerIsAwayAndGoesOnAfterARestart) {
  const std::string first = RunUntil(3);
  const std::string port = std::to_string(sim_.Port());
  EXPECT_TRUE(std::regex_search(first, std::regex("telvaro-collector: a: polling 127\\.0\\.0\\.1:" +
                                                  port + " from local port \\d+\n")))
      << first;
  EXPECT_NE(first.find("telvaro-collector: b: answering\n"), std::string::npos) << first;
  // Said once, however often the connection is tried again.
  const std::string refused =
      "telvaro-collector: mqtt: cannot connect to 127.0.0.1:" + std::to_string(broker_.Port()) +
      ": Connection refused\n";
  EXPECT_EQ(first.find(refused), first.rfind(refused)) << first;
  EXPECT_NE(first.find(refused), std::string::npos) << first;
  EXPECT_NE(first.find("readings not yet acknowledged are kept for the next start"),
            std::string::npos);
  ExpectJournalMatchesCsv("a");
  ExpectJournalMatchesCsv("b");
  // The stop's one line of counts: every line logged is counted, every poll due is sent or
  // missed, and a simulator that answers at once leaves nothing late, stray or bad.
  std::smatch counts;
  ASSERT_TRUE(std::regex_search(
      first, counts,
      std::regex("telvaro-collector: polls: (\\d+) due, (\\d+) sent, (\\d+) missed; replies: "
                 "(\\d+) awaited, (\\d+) logged, (\\d+) in error; (\\d+) timeouts, (\\d+) late "
                 "replies, (\\d+) strays\n")))
      << first;
  const auto n = [&](int i) { return std::stoull(counts[i].str()); };
  EXPECT_EQ(n(5), CsvLines(dir_.Path(), "a").size() + CsvLines(dir_.Path(), "b").size());
  EXPECT_EQ(n(1), n(2) + n(3));
  EXPECT_EQ(n(4), n(5));
  EXPECT_EQ(n(6) + n(8) + n(9), 0u);

  // The next run goes on with the next seq and keeps what is still to be delivered.
  const std::size_t before = CsvLines(dir_.Path(), "a").size();
  RunUntil(before + 2);
  ExpectJournalMatchesCsv("a");
  ExpectJournalMatchesCsv("b");
  // One file per run.
  const auto files = std::filesystem::directory_iterator(dir_.File("logs/a"));
  EXPECT_EQ(std::distance(std::filesystem::begin(files), std::filesystem::end(files)), 2);
}

TEST_F(RunTest, AStopSignalWhileTheBrokerIsAwayEndsAtOnce) {
  CollectorProcess child(COLLECTOR_PATH, config_);
  ASSERT_TRUE(WaitUntil([&] { return !CsvLines(dir_.Path(), "a").empty(); }, 10s,
                        [] { std::this_thread::sleep_for(20ms); }));
  const auto start = std::chrono::steady_clock::now();
  const std::optional<int> status = child.Signal(SIGINT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
}  // namespace telvaro::collector
