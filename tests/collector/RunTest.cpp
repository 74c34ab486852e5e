#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/PlcSimProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace telvaro::collector {
namespace {

using namespace std::chrono_literals;
using testing_support::RunningSim;
using testing_support::TempDir;
using testing_support::WaitUntil;

// A loopback TCP port where nothing listens: the broker is away for the whole test.
int AbsentBrokerPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Every CSV line of a module, in file order, the files in name order.
std::vector<std::string> CsvLines(const std::string& folder) {
  std::vector<std::string> files;
  if (!std::filesystem::is_directory(folder)) return {};
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> lines;
  for (const std::string& file : files) {
    for (const std::string& line : Lines(TempDir::Read(file))) lines.push_back(line);
  }
  return lines;
}

// The collector as a child process, its standard error in a file.
class Child {
 public:
  Child(const std::string& config, const std::string& errPath) {
    pid_ = fork();
    if (pid_ == 0) {
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      execl(COLLECTOR_PATH, COLLECTOR_PATH, config.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::optional<int> Stop(int signal) {
    kill(pid_, signal);
    int status = 0;
    WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 10s,
              [] { std::this_thread::sleep_for(10ms); });
    status_ = status;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

class RunTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Ok()) << sim_.Describe();
    broker_ = AbsentBrokerPort();
    const std::string port = std::to_string(sim_.Port());
    TempDir::Write(config_,
                   "[Collector]\nLogFolder=logs\nStateFolder=state\n"
                   "[MQTT]\nHost=127.0.0.1\nPort=" +
                       std::to_string(broker_) +
                       "\nReconnectMax=1\n"
                       "[Module a]\nIPAddress=127.0.0.1\nPortNo=" +
                       port +
                       "\nDeviceNum=3\n"
                       "[Module b]\nIPAddress=127.0.0.1\nPortNo=" +
                       port + "\nDeviceStart=100\nDeviceNum=2\n");
  }

  // Runs until each module has logged `lines` lines in all, then stops it with SIGTERM.
  std::string RunUntil(std::size_t lines) {
    const std::string err = dir_.File("err.txt");
    Child child(config_, err);
    const bool logged = WaitUntil(
        [&] {
          return CsvLines(dir_.File("logs/a")).size() >= lines &&
                 CsvLines(dir_.File("logs/b")).size() >= lines;
        },
        15s, [] { std::this_thread::sleep_for(20ms); });
    EXPECT_TRUE(logged) << TempDir::Read(err);
    const std::optional<int> status = child.Stop(SIGTERM);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << TempDir::Read(err);
    return TempDir::Read(err);
  }

  // Each CSV line against the journal's payload of the same reading: one clock reading,
  // the same words, seq counting from 1.
  void ExpectJournalMatchesCsv(const std::string& name) {
    const std::vector<std::string> csv = CsvLines(dir_.File("logs/" + name));
    const std::vector<std::string> journal =
        Lines(TempDir::Read(dir_.File("state/" + name + ".journal")));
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
  int broker_ = 0;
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
      "telvaro-collector: mqtt: cannot connect to 127.0.0.1:" + std::to_string(broker_) +
      ": Connection refused\n";
  EXPECT_EQ(first.find(refused), first.rfind(refused)) << first;
  EXPECT_NE(first.find(refused), std::string::npos) << first;
  EXPECT_NE(first.find("readings not yet acknowledged are kept for the next start"),
            std::string::npos);
  ExpectJournalMatchesCsv("a");
  ExpectJournalMatchesCsv("b");

  // The next run goes on with the next seq and keeps what is still to be delivered.
  const std::size_t before = CsvLines(dir_.File("logs/a")).size();
  RunUntil(before + 2);
  ExpectJournalMatchesCsv("a");
  ExpectJournalMatchesCsv("b");
  // One file per run.
  const auto files = std::filesystem::directory_iterator(dir_.File("logs/a"));
  EXPECT_EQ(std::distance(std::filesystem::begin(files), std::filesystem::end(files)), 2);
}

TEST_F(RunTest, AStopSignalWhileTheBrokerIsAwayEndsAtOnce) {
  const std::string err = dir_.File("err.txt");
  Child child(config_, err);
  ASSERT_TRUE(WaitUntil([&] { return !CsvLines(dir_.File("logs/a")).empty(); }, 10s,
                        [] { std::this_thread::sleep_for(20ms); }));
  const auto start = std::chrono::steady_clock::now();
  const std::optional<int> status = child.Stop(SIGINT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
}  // namespace telvaro::collector
