// The collector as systemd runs it, against the real broker: a reload on SIGHUP that loses
// and doubles nothing, keeps the unchanged modules' polling and every awaited reply,
// delivers a removed module's backlog before its status goes and moves the connection only
// for a new [MQTT]; a reload refused for its errors, the retained status at an orderly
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

  // The simulator counts its requests in D0, each module's simulator its own: every request
  // has its line, so no reply awaited at a reload was abandoned and no poll went unsent.
  static testing::AssertionResult EveryRequestAnswered(const std::vector<CsvRow>& rows) {
    for (std::size_t i = 1; i < rows.size(); ++i) {
      if (rows[i].values.at(0) != rows[i - 1].values.at(0) + 1) {
        return testing::AssertionFailure()
               << "request " << rows[i - 1].values.at(0) + 1 << " has no line (row " << i
               << " is request " << rows[i].values.at(0) << ")";
      }
    }
    return testing::AssertionSuccess();
  }

  // The stop line's counts: due, sent, missed.
  static std::vector<long long> PollCountsAtStop(const std::string& err) {
    std::smatch found;
    const std::regex line("polls: ([0-9]+) due, ([0-9]+) sent, ([0-9]+) missed;");
    if (!std::regex_search(err, found, line)) return {};
    return {std::stoll(found[1]), std::stoll(found[2]), std::stoll(found[3])};
  }

  // Sends SIGHUP while a reply of the module's simulator (answering 600 ms late, polled each
  // second) is awaited: just after the next request rather than just after a reply.
  void ReloadWhileAwaiting(CollectorProcess& collector, const std::string& module) {
    const std::size_t seen = Rows(module).size();
    ASSERT_TRUE(WaitRows(module, seen + 1)) << collector.Stderr();
    std::this_thread::sleep_for(450ms);
    ASSERT_EQ(kill(collector.Pid(), SIGHUP), 0);
  }

  // The reload's line, with how many modules were added, removed, changed and kept.
  static bool WaitReloaded(CollectorProcess& collector, int added, int removed, int changed,
                           int same) {
    const auto n = [](int count) { return std::to_string(count); };
    return !collector
                .WaitStderrLine(std::regex("telvaro-collector: reloaded: " + n(added) +
                                           " modules added, " + n(removed) + " removed, " +
                                           n(changed) + " changed, " + n(same) + " as they were"))
                .empty();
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
  ASSERT_TRUE(WaitReloaded(*collector, 1, 1, 1, 1)) << collector->Stderr();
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

TEST_F(CollectorServiceTest, AReloadKeepsEveryAwaitedReplyAndTheUnchangedModulesSchedule) {
  // Each reply comes 600 ms after its request: most of each second a reply is awaited.
  RunningSim keptSim({"--delay-ms", "600"}), changedSim({"--delay-ms", "600"}), sim;
  ASSERT_TRUE(keptSim.Ok() && changedSim.Ok() && sim.Ok()) << keptSim.Describe();
  const std::string config = WriteConfig(
      dir_.Path(), relay_.Port(),
      {{"kept", keptSim.Port(), 9, 0, 2, 1, 950}, {"changed", changedSim.Port(), 9, 0, 3, 1, 950}});
  auto collector = StartCollector(config);
  ASSERT_TRUE(WaitRows("kept", 3) && WaitRows("changed", 3)) << collector->Stderr();

  WriteConfig(dir_.Path(), relay_.Port(),
              {{"kept", keptSim.Port(), 9, 0, 2, 1, 950},
               {"changed", changedSim.Port(), 9, 0, 5, 1, 950},
               {"added", sim.Port(), 9, 0, 1}});
  ReloadWhileAwaiting(*collector, "kept");
  ASSERT_TRUE(WaitReloaded(*collector, 1, 0, 1, 1)) << collector->Stderr();
  const std::size_t kept = Rows("kept").size(), changed = Rows("changed").size();
  ASSERT_TRUE(WaitRows("kept", kept + 3) && WaitRows("changed", changed + 3) &&
              WaitRows("added", 2))
      << collector->Stderr();
  // The kept module's socket stood: its polling line once, the changed one's anew.
  const auto polling = [&](const std::string& module) {
    const std::vector<std::string> events = collector->Events();
    return std::count_if(events.begin(), events.end(), [&](const std::string& e) {
      return e.rfind(module + ": polling ", 0) == 0;
    });
  };
  EXPECT_EQ(polling("kept"), 1);
  EXPECT_EQ(polling("changed"), 2);
  EXPECT_EQ(Rows("changed").back().values.size(), 5u);

  EXPECT_TRUE(ExitedWith(collector->Signal(SIGTERM), 0)) << collector->Stderr();
  Settle();
  EXPECT_TRUE(EveryRequestAnswered(Rows("kept"))) << collector->Stderr();
  EXPECT_TRUE(EveryRequestAnswered(Rows("changed"))) << collector->Stderr();
  for (const char* module : {"kept", "changed", "added"}) ExpectEachLineOnce(module);
  const std::vector<long long> counts = PollCountsAtStop(collector->Stderr());
  ASSERT_EQ(counts.size(), 3u) << collector->Stderr();
  EXPECT_EQ(counts[0], counts[1]) << "every poll due was sent";
  EXPECT_EQ(counts[2], 0) << "no poll was missed";
}

// The same with the store kept, and with a new QueueLimitMB, which opens the journal anew.
struct RemovalCase {
  const char* name;
  std::vector<std::string> mqttLines;  // of the config the reload brings
};

class RemovalTest : public CollectorServiceTest, public testing::WithParamInterface<RemovalCase> {};

TEST_P(RemovalTest, ARemovedModulesBacklogIsDeliveredAfterTheReloadAndThenItsStatusGoes) {
  RunningSim sim;
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  const std::string config = WriteConfig(
      dir_.Path(), relay_.Port(), {{"kept", sim.Port(), 9, 0, 1}, {"gone", sim.Port(), 9, 0, 2}});
  auto collector = StartCollector(config);
  ASSERT_TRUE(WaitUntil([&] { return Readings(*recorder_, "gone").size() >= 2; }, kArrival))
      << collector->Stderr();

  // The broker away: what the module reads now waits in the journal.
  relay_.Close();
  const std::size_t delivered = Rows("gone").size();
  ASSERT_TRUE(WaitRows("gone", delivered + 3)) << collector->Stderr();
  WriteConfig(dir_.Path(), relay_.Port(), {{"kept", sim.Port(), 9, 0, 1}}, GetParam().mqttLines);
  ASSERT_EQ(kill(collector->Pid(), SIGHUP), 0);
  ASSERT_TRUE(WaitReloaded(*collector, 0, 1, 0, 1)) << collector->Stderr();
  const std::size_t rows = Rows("gone").size();
  ASSERT_TRUE(WaitRows("kept", Rows("kept").size() + 2)) << collector->Stderr();
  EXPECT_EQ(Rows("gone").size(), rows) << "a removed module is no longer polled";

  relay_.Open();
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::vector<ModuleStatus> statuses = Statuses(*recorder_, "gone");
        return !statuses.empty() && statuses.back().state.empty();
      },
      kArrival))
      << collector->Stderr();
  Settle();
  ExpectEachLineOnce("gone");
  EXPECT_EQ(collector->Count("gone: removed from the configuration: no longer polled"), 1);
  // Withdrawn once its journal is delivered, not before: after its last reading.
  const std::vector<telvaro::testing_support::MqttMessage> all = recorder_->Messages();
  std::ptrdiff_t lastValues = -1, withdrawn = -1;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].topic == ValuesTopic("gone")) lastValues = static_cast<std::ptrdiff_t>(i);
    if (all[i].topic == StatusTopic("gone") && all[i].payload.empty() && withdrawn < 0) {
      withdrawn = static_cast<std::ptrdiff_t>(i);
    }
  }
  ASSERT_GE(withdrawn, 0);
  EXPECT_GT(withdrawn, lastValues);
  EXPECT_TRUE(Retained("gone").empty());

  EXPECT_TRUE(ExitedWith(collector->Signal(SIGTERM), 0)) << collector->Stderr();
  Settle();
  ExpectEachLineOnce("kept");
}

INSTANTIATE_TEST_SUITE_P(Store, RemovalTest,
                         testing::Values(RemovalCase{"Kept", {}},
                                         RemovalCase{"OpenedAnew", {"QueueLimitMB = 50"}}),
                         [](const testing::TestParamInfo<RemovalCase>& row) {
                           return std::string(row.param.name);
                         });

TEST_F(CollectorServiceTest, AReloadWithANewMqttSectionMovesTheConnectionAndPollingGoesOn) {
  RunningSim keptSim({"--delay-ms", "600"});
  ASSERT_TRUE(keptSim.Ok()) << keptSim.Describe();
  const std::string config =
      WriteConfig(dir_.Path(), relay_.Port(), {{"kept", keptSim.Port(), 9, 0, 2, 1, 950}});
  auto collector = StartCollector(config);
  ASSERT_TRUE(WaitUntil([&] { return Readings(*recorder_, "kept").size() >= 2; }, kArrival))
      << collector->Stderr();
  const std::string connected = "mqtt: connected to 127.0.0.1:" + std::to_string(relay_.Port());
  ASSERT_EQ(collector->Count(connected), 1) << collector->Stderr();

  const std::string otherId = "collector-after-reload";
  ReplaceConfigLine(config, std::string("ClientId = ") + kClientId, "ClientId = " + otherId);
  ReloadWhileAwaiting(*collector, "kept");
  ASSERT_TRUE(WaitReloaded(*collector, 0, 0, 0, 1)) << collector->Stderr();
  EXPECT_TRUE(WaitUntil([&] { return collector->Count(connected) == 2; }, kArrival))
      << collector->Stderr();
  const std::size_t kept = Rows("kept").size();
  ASSERT_TRUE(WaitRows("kept", kept + 3)) << collector->Stderr();

  // The old presence is withdrawn, the new one says online; the status carries the new id.
  const std::string newPresence = std::string(kPrefix) + "/collector/" + otherId;
  EXPECT_TRUE(WaitUntil([&] { return !recorder_->On(newPresence).empty(); }, kArrival));
  const std::vector<telvaro::testing_support::MqttMessage> oldPresence =
      recorder_->On(PresenceTopic());
  ASSERT_EQ(oldPresence.size(), 2u);
  EXPECT_EQ(oldPresence[0].payload, "online");
  EXPECT_EQ(oldPresence[1].payload, "");
  EXPECT_EQ(recorder_->On(newPresence).at(0).payload, "online");
  const std::vector<ModuleStatus> status = Retained("kept");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].state, "ok");
  EXPECT_EQ(status[0].client, otherId);

  EXPECT_TRUE(ExitedWith(collector->Signal(SIGTERM), 0)) << collector->Stderr();
  Settle();
  EXPECT_EQ(collector->Count(connected), 2) << "one new connect";
  EXPECT_TRUE(EveryRequestAnswered(Rows("kept"))) << collector->Stderr();
  ExpectEachLineOnce("kept");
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
