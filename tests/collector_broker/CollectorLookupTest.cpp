// The broker's name is looked up at a name server that never answers (a UDP socket of the
// test's own on 127.0.0.1): every module is polled on its schedule meanwhile.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <string>

#include "CollectorRig.h"
#include "tests/support/TempDir.h"

namespace collector_test {
namespace {

using namespace std::chrono_literals;
using telvaro::testing_support::ChildProcess;
using telvaro::testing_support::kCollectorZone;
using telvaro::testing_support::TempDir;

// Seconds since midnight of a CSV row.
int SecondOfDay(const CsvRow& row) {
  return std::stoi(row.time.substr(0, 2)) * 3600 + std::stoi(row.time.substr(3, 2)) * 60 +
         std::stoi(row.time.substr(6, 2));
}

TEST(CollectorLookupTest, PollingGoesOnWhileTheBrokersNameFindsNoAnswer) {
  TempDir dir;
  RunningSim sim;
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  // A name server that takes every query and answers none.
  LoopbackUdp silent;
  const std::string config = WriteConfig(dir.Path(), 1883, {{"a", sim.Port()}});
  // The broker by a name no hosts file knows.
  ReplaceConfigLine(config, "Host = 127.0.0.1", "Host = broker.plant.test");
  ChildProcess collector(COLLECTOR_PATH, {config},
                         {std::string("TZ=") + kCollectorZone,
                          "TELVARO_NAMESERVERS=127.0.0.1:" + std::to_string(silent.Port())});

  constexpr std::size_t kLines = 12;
  EXPECT_TRUE(WaitUntil([&] { return ReadCsv(dir.Path(), "a").size() >= kLines; }, 40s))
      << collector.Stderr();
  EXPECT_TRUE(ExitedWith(collector.Signal(SIGTERM), 0)) << collector.Stderr();
  const std::vector<CsvRow> rows = ReadCsv(dir.Path(), "a");
  ASSERT_GE(rows.size(), kLines);

  // One poll a second was due from the first line to the last; at most one may be missing
  // (a reply in the second's last instant).
  int span = SecondOfDay(rows.back()) - SecondOfDay(rows.front());
  if (span < 0) span += 24 * 3600;
  const int due = span + 1;
  EXPECT_LE(due - static_cast<int>(rows.size()), 1)
      << rows.size() << " lines where " << due << " polls were due; " << collector.Stderr();
  // The lookup did go to the silent server, and never came back.
  char query[512];
  EXPECT_GT(recv(silent.Fd(), query, sizeof query, MSG_DONTWAIT), 0);
  EXPECT_EQ(collector.Stderr().find("mqtt: connected"), std::string::npos) << collector.Stderr();
}

}  // namespace
}  // namespace collector_test
