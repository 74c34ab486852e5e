// The collector against the real broker with its state folder on a disk of the test's own:
// the disk fills while the broker is up, the collector is killed, space comes back, and it
// starts again. No seq may carry two readings, and every CSV line is delivered or lies in a
// gap of the seqs.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BrokerFixture.h"
#include "CollectorRig.h"
#include "tests/support/TmpfsMount.h"

namespace collector_test {
namespace {

using telvaro::testing_support::TmpfsMount;

class CollectorDiskTest : public BrokerFixture {
 protected:
  std::vector<CsvRow> Rows(const std::string& module) const { return ReadCsv(dir_.Path(), module); }
  bool WaitRows(const std::string& module, std::size_t count) {
    return WaitUntil([&] { return Rows(module).size() >= count; }, kArrival);
  }
};

// Writes until the disk takes nothing more.
void Fill(const std::string& file) {
  std::ofstream out(file, std::ios::binary);
  const std::string block(4096, 'x');
  while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
  }
  out.close();
  std::ofstream tail(file + ".tail", std::ios::binary);
  while (tail.put('x') && tail.flush()) {
  }
}

TEST_F(CollectorDiskTest, AFullStateDiskThenAKillNeverGivesOneSeqTwoReadings) {
  const std::string state = (dir_.Path() / "state").string();
  std::filesystem::create_directory(state);
  TmpfsMount disk(state, "1m");
  if (!disk.Mounted()) GTEST_SKIP() << "no disk of the test's own: " << disk.Why();

  RunningSim a;
  ASSERT_TRUE(a.Ok()) << a.Describe();
  const std::string config = WriteConfig(dir_.Path(), relay_.Port(), {{"a", a.Port(), 9, 0, 300}});
  auto first = StartCollector(config);
  ASSERT_TRUE(WaitRows("a", 3)) << first->Stderr();

  const std::string filler = state + "/filler";
  Fill(filler);
  const std::size_t full = Rows("a").size();
  ASSERT_TRUE(WaitUntil(
      [&] { return first->Stderr().find("cannot write the journal") != std::string::npos; },
      kArrival))
      << first->Stderr();
  ASSERT_TRUE(WaitRows("a", full + 3)) << first->Stderr();
  first->Signal(SIGKILL);
  std::filesystem::remove(filler);
  std::filesystem::remove(filler + ".tail");

  const std::size_t killed = Rows("a").size();
  auto second = StartCollector(config);
  ASSERT_TRUE(WaitRows("a", killed + 3)) << second->Stderr();
  WaitUntil([&] { return EveryRowDelivered(Rows("a"), Readings(*recorder_, "a")); }, kArrival);
  EXPECT_TRUE(EveryRowDelivered(Rows("a"), Readings(*recorder_, "a")))
      << first->Stderr() << second->Stderr();
  EXPECT_NE(second->Stderr().find("the last run did not stop in order"), std::string::npos)
      << second->Stderr();
  EXPECT_TRUE(FirstArrivalsInOrder(Readings(*recorder_, "a")));
}

}  // namespace
}  // namespace collector_test
