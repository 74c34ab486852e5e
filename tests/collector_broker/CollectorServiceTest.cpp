// The collector as systemd runs it, against the real broker: a reload on SIGHUP that loses
// and doubles nothing, a reload refused for its errors, the retained status at an orderly
// stop, and two collectors that share one ClientId.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "BrokerFixture.h"
#include "CollectorRig.h"

namespace collector_test {
namespace {

using namespace std::chrono_literals;

class CollectorServiceTest : public BrokerFixture {
 protected:
  std::vector<CsvRow> Rows(const std::string& module) const { return ReadCsv(dir_.Path(), module); }

  bool WaitRows(const std::string& module, std::size_t count) {
    return WaitUntil([&] { return Rows(module).size() >= count; }, kArrival);
  }

  // Every line of the module has its message, seq 1, 2, 3 ... each once: nothing lost,
  // nothing doubled, the seq going on across the reload.
  void ExpectEachLineOnce(const std::string& module) {
    const std::vector<CsvRow> rows = Rows(module);
    const std::vector<Reading> readings = Readings(*recorder_, module);
    EXPECT_TRUE(EveryRowDelivered(rows, readings)) << module;
    std::vector<long long> seqs;
    for (const Reading& r : readings) seqs.push_back(r.seq);
    std::vector<long long> expected(rows.size());
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<long long>(i + 1);
    EXPECT_EQ(seqs, expected) << module;
  }

  // The last status the broker keeps for the module, as a consumer that comes now sees it.
  std::vector<ModuleStatus> Retained(const std::string& module) {
    auto later = FreshRecorder();
    EXPECT_TRUE(later->WaitSubscribed()) << later->Describe();
    Settle();
    std::this_thread::sleep_for(200ms);
    return Statuses(*later, module);
  }
};

TEST_F(CollectorServiceTest, AReloadStartsRemovesAndRestartsModulesAndLosesNoReading) {
  RunningSim sim;
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  // D0 counts the requests: every line differs from the one before.
  const std::string config = WriteConfig(dir_.Path(), relay_.Port(),
                                         {{"kept", sim.Port(), 9, 0, 2},
                                          {"changed", sim.Port(), 9, 0, 3},
                                          {"removed", sim.Port(), 9, 0, 1}});
  auto collector = StartCollector(config);
  ASSERT_TRUE(WaitRows("kept", 3) && WaitRows("changed", 3) && WaitRows("removed", 3))
      << collector->Stderr();

  WriteConfig(dir_.Path(), relay_.Port(),
              {{"kept", sim.Port(), 9, 0, 2},
               {"changed", sim.Port(), 9, 0, 5},
               {"added", sim.Port(), 9, 0, 1}});
  ASSERT_EQ(kill(collector->Pid(), SIGHUP), 0);
  ASSERT_FALSE(collector
                   ->WaitStderrLine(std::regex(
                       "telvaro-collector: reloaded: 1 modules added, 1 removed, 1 changed, "
                       "1 as they were"))
                   .empty())
      << collector->Stderr();
  const std::size_t kept = Rows("kept").size(), changed = Rows("changed").size();
  const std::size_t removed = Rows("removed").size();
  ASSERT_TRUE(WaitRows("kept", kept + 3) && WaitRows("changed", changed + 3) &&
              WaitRows("added", 3))
      << collector->Stderr();
  EXPECT_EQ(Rows("removed").size(), removed) << "a removed module is no longer polled";
  EXPECT_EQ(Rows("changed").back().values.size(), 5u) << "the changed range is polled";
  EXPECT_EQ(collector->Count("removed: removed from the configuration: no longer polled"), 1);

  // The connection stood: one connect, one `online`.
  EXPECT_EQ(collector->Count("mqtt: connected to 127.0.0.1:" + std::to_string(relay_.Port())), 1)
      << collector->Stderr();
  EXPECT_EQ(recorder_->On(PresenceTopic()).size(), 1u);

  // The removed module's retained status is withdrawn, the others' carry the ClientId.
  const std::vector<ModuleStatus> gone = Statuses(*recorder_, "removed");
  ASSERT_FALSE(gone.empty());
  EXPECT_EQ(gone.back().state, "");
  EXPECT_TRUE(Retained("removed").empty());
  const std::vector<ModuleStatus> added = Retained("added");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].state, "ok");
  EXPECT_EQ(added[0].client, kClientId);

  EXPECT_TRUE(ExitedWith(collector->Signal(SIGTERM), 0)) << collector->Stderr();
  Settle();
  for (const char* module : {"kept", "changed", "removed", "added"}) ExpectEachLineOnce(module);

  // An orderly stop leaves every module `stopped`, not `ok` for ever.
  for (const char* module : {"kept", "changed", "added"}) {
    const std::vector<ModuleStatus> last = Retained(module);
    ASSERT_EQ(last.size(), 1u) << module;
    EXPECT_EQ(last[0].state, "stopped") << module;
    EXPECT_EQ(last[0].client, kClientId) << module;
  }
}

TEST_F(CollectorServiceTest, AReloadWithErrorsIsRefusedWithItsLinesAndPollingGoesOn) {
  RunningSim sim;
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  const std::string config = WriteConfig(dir_.Path(), relay_.Port(), {{"a", sim.Port(), 9, 0, 1}});
  auto collector = StartCollector(config);
  ASSERT_TRUE(WaitRows("a", 2)) << collector->Stderr();
  ReplaceConfigLine(config, "PortNo = " + std::to_string(sim.Port()), "PortNo = 0");
  ASSERT_EQ(kill(collector->Pid(), SIGHUP), 0);
  ASSERT_FALSE(
      collector
          ->WaitStderrLine(std::regex("telvaro-collector: the configuration is not reloaded.*"))
          .empty())
      << collector->Stderr();
  const std::string err = collector->Stderr();
  EXPECT_NE(err.find(config + ":14: [Module a] PortNo=0: out of range 1..65535\n"),
            std::string::npos)
      << err;
  const std::size_t before = Rows("a").size();
  EXPECT_TRUE(WaitRows("a", before + 2)) << "the running config goes on";
  EXPECT_TRUE(ExitedWith(collector->Signal(SIGTERM), 0)) << collector->Stderr();
  Settle();
  ExpectEachLineOnce("a");
}

TEST_F(CollectorServiceTest, TwoCollectorsWithOneClientIdAreToldOfEachOther) {
  RunningSim sim;
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  std::vector<std::unique_ptr<CollectorProcess>> collectors;
  for (const char* folder : {"one", "two"}) {
    std::filesystem::create_directory(dir_.Path() / folder);
    collectors.push_back(StartCollector(
        WriteConfig(dir_.Path() / folder, relay_.Port(), {{"a", sim.Port(), 9, 0, 1}})));
  }
  const std::string line = std::string("mqtt: the broker drops each connection right after ") +
                           "accepting it: another client has the same ClientId " + kClientId;
  EXPECT_TRUE(WaitUntil(
      [&] {
        return std::any_of(collectors.begin(), collectors.end(),
                           [&](const auto& c) { return c->Count(line) == 1; });
      },
      30s))
      << collectors[0]->Stderr() << collectors[1]->Stderr();
}

}  // namespace
}  // namespace collector_test
