// The collector against the real broker on loopback: what each good reply becomes on the
// broker beside its CSV line, through a broker that goes away, a collector that is killed,
// a queue past its limit and a flood of strays.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "BrokerFixture.h"
#include "CollectorRig.h"
#include "core/Status.h"
#include "runtime/Texts.h"
#include "tests/support/DatagramFlood.h"

namespace collector_test {
namespace {

using namespace std::chrono_literals;
using telvaro::testing_support::DatagramFlood;
using telvaro::testing_support::kCollectorOffset;

constexpr auto kOutage = 10s;

const std::string kTimeoutText = telvaro::StatusText({telvaro::StatusKind::kTimeout});

class CollectorBrokerTest : public BrokerFixture {
 protected:
  std::vector<CsvRow> Rows(const std::string& module) const { return ReadCsv(dir_.Path(), module); }

  bool WaitRows(const std::string& module, std::size_t count, std::chrono::milliseconds limit) {
    return WaitUntil([&] { return Rows(module).size() >= count; }, limit);
  }

  // Every CSV line so far has come, for every module named.
  bool WaitDelivered(const std::vector<std::string>& modules, std::chrono::milliseconds limit) {
    return WaitUntil(
        [&] {
          return std::all_of(modules.begin(), modules.end(), [&](const std::string& m) {
            const std::vector<CsvRow> rows = Rows(m);
            return !rows.empty() && EveryRowDelivered(rows, Readings(*recorder_, m));
          });
        },
        limit, [] { std::this_thread::sleep_for(50ms); });
  }

  // SIGTERM, the orderly stop's exit status, and all it delivered in the recorder.
  void Stop(CollectorProcess& collector) {
    EXPECT_TRUE(ExitedWith(collector.Signal(SIGTERM), 0)) << collector.Stderr();
    Settle();
  }
};

// Four modules: three simulators of their own and one port where nothing answers.
TEST_F(CollectorBrokerTest, EveryLineHasItsMessageAndEveryModuleItsStatus) {
  RunningSim a({"--set", "D2=1234,-1,-32768"});
  RunningSim b({"--set", "W32=-5,6,7"});
  RunningSim c;
  ASSERT_TRUE(a.Ok() && b.Ok() && c.Ok()) << a.Describe() << b.Describe() << c.Describe();
  LoopbackUdp silent;
  struct Expected {
    ModuleSection section;
    std::string head;
  };
  const std::vector<Expected> answering{
      {{"a", a.Port(), 9, 0, 5}, "D0"},     // D0 counts requests: every line differs
      {{"b", b.Port(), 10, 32, 3}, "W20"},  // W is numbered in hexadecimal
      {{"c", c.Port(), 9, 1, 1}, "D1"},
  };
  std::vector<ModuleSection> sections;
  for (const Expected& e : answering) sections.push_back(e.section);
  sections.push_back({"d", silent.Port(), 9, 0, 2, 1, 100});
  auto collector = StartCollector(WriteConfig(dir_.Path(), relay_.Port(), sections));

  for (const Expected& e : answering) {
    EXPECT_TRUE(WaitRows(e.section.name, 3, kArrival)) << e.section.name << collector->Stderr();
  }
  EXPECT_TRUE(WaitDelivered({"a", "b", "c"}, kArrival)) << collector->Stderr();

  // What a consumer that comes now is given: the state of every module and of the collector.
  auto later = FreshRecorder();
  ASSERT_TRUE(later->WaitSubscribed()) << later->Describe();
  EXPECT_TRUE(WaitUntil(
      [&] {
        return later->On(PresenceTopic()).size() == 1 &&
               std::all_of(sections.begin(), sections.end(), [&](const ModuleSection& s) {
                 return !later->On(StatusTopic(s.name)).empty();
               });
      },
      kArrival));
  const auto presence = later->On(PresenceTopic());
  ASSERT_EQ(presence.size(), 1u);
  EXPECT_EQ(presence[0].payload, "online");
  EXPECT_TRUE(presence[0].retained);
  for (const ModuleSection& s : sections) {
    const std::vector<ModuleStatus> status = Statuses(*later, s.name);
    ASSERT_EQ(status.size(), 1u) << s.name;
    EXPECT_TRUE(status[0].retained) << s.name;
    EXPECT_EQ(status[0].state, s.name == "d" ? "timeout" : "ok") << s.name;
    EXPECT_EQ(status[0].text, s.name == "d" ? kTimeoutText : "") << s.name;
    EXPECT_EQ(status[0].dropped, 0) << s.name;
  }
  // The silent module changed nothing for the others: they go on.
  const std::size_t before = Rows("a").size();
  EXPECT_TRUE(WaitRows("a", before + 1, kArrival));

  Stop(*collector);
  EXPECT_TRUE(WaitDelivered({"a", "b", "c"}, kArrival));
  for (const Expected& e : answering) {
    const std::string& name = e.section.name;
    const std::vector<CsvRow> rows = Rows(name);
    const std::vector<Reading> readings = Readings(*recorder_, name);
    EXPECT_TRUE(EveryRowDelivered(rows, readings)) << name;
    // One message per line: seq 1, 2, 3 ... in order, none twice.
    ASSERT_EQ(readings.size(), rows.size()) << name;
    for (std::size_t i = 0; i < readings.size(); ++i) {
      EXPECT_EQ(readings[i].seq, static_cast<long long>(i + 1)) << name;
      EXPECT_EQ(readings[i].head, e.head) << name;
      EXPECT_EQ(readings[i].offset, kCollectorOffset) << name;
      EXPECT_EQ(readings[i].values.size(), static_cast<std::size_t>(e.section.deviceNum)) << name;
    }
    EXPECT_EQ(collector->Count(name + ": answering"), 1) << collector->Stderr();
  }
  EXPECT_TRUE(Rows("d").empty());
  EXPECT_TRUE(Readings(*recorder_, "d").empty());
  EXPECT_EQ(collector->Count("d: " + kTimeoutText), 1) << collector->Stderr();
  EXPECT_EQ(collector->Count("mqtt: connected to 127.0.0.1:" + std::to_string(relay_.Port())), 1)
      << collector->Stderr();

  const auto live = recorder_->On(PresenceTopic());
  ASSERT_FALSE(live.empty());
  EXPECT_EQ(live.front().payload, "online");
  EXPECT_EQ(live.back().payload, "offline");
  auto after = FreshRecorder();
  ASSERT_TRUE(after->WaitSubscribed());
  EXPECT_TRUE(WaitUntil([&] { return !after->On(PresenceTopic()).empty(); }, kArrival));
  const auto kept = after->On(PresenceTopic());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].payload, "offline");
  EXPECT_TRUE(kept[0].retained);
}

// Ten seconds without the broker, which keeps nothing: what was read meanwhile is sent again.
TEST_F(CollectorBrokerTest, ReadingsOfAnOutageArriveAfterItInOrder) {
  RunningSim a;
  RunningSim b({"--set", "D0=500"});
  ASSERT_TRUE(a.Ok() && b.Ok()) << a.Describe() << b.Describe();
  const std::vector<std::string> names{"a", "b"};
  auto collector = StartCollector(WriteConfig(
      dir_.Path(), relay_.Port(), {{"a", a.Port(), 9, 0, 2}, {"b", b.Port(), 9, 0, 3}}));
  EXPECT_TRUE(WaitRows("a", 2, kArrival) && WaitRows("b", 2, kArrival)) << collector->Stderr();
  EXPECT_TRUE(WaitDelivered(names, kArrival)) << collector->Stderr();

  StopBroker();
  const std::size_t beforeA = Rows("a").size(), beforeB = Rows("b").size();
  std::this_thread::sleep_for(kOutage);
  // Polling and logging went on meanwhile.
  EXPECT_GE(Rows("a").size(), beforeA + 7);
  EXPECT_GE(Rows("b").size(), beforeB + 7);
  const auto back = std::chrono::steady_clock::now();
  StartBroker();

  EXPECT_TRUE(WaitDelivered(names, kArrival)) << collector->Stderr();
  // The broker kept nothing: what a consumer that comes now sees was published again.
  auto later = FreshRecorder();
  ASSERT_TRUE(later->WaitSubscribed()) << later->Describe();
  EXPECT_TRUE(WaitUntil(
      [&] {
        return !later->On(PresenceTopic()).empty() && !later->On(StatusTopic("a")).empty() &&
               !later->On(StatusTopic("b")).empty();
      },
      kArrival));
  const auto presence = later->On(PresenceTopic());
  ASSERT_FALSE(presence.empty());
  EXPECT_TRUE(presence[0].retained);
  EXPECT_EQ(presence[0].payload, "online");
  for (const std::string& name : names) {
    const std::vector<ModuleStatus> status = Statuses(*later, name);
    ASSERT_FALSE(status.empty()) << name;
    EXPECT_TRUE(status[0].retained) << name;
    EXPECT_EQ(status[0].state, "ok") << name;
  }
  const auto events = collector->Events();
  Stop(*collector);
  for (const std::string& name : names) {
    const std::vector<Reading> readings = Readings(*recorder_, name);
    EXPECT_TRUE(EveryRowDelivered(Rows(name), readings)) << name;
    EXPECT_TRUE(FirstArrivalsInOrder(readings)) << name;
    // What was sent again came in order, once.
    long long last = 0;
    for (const Reading& r : readings) {
      if (r.arrival < back) continue;
      EXPECT_GT(r.seq, last) << name << ": after the broker came back";
      last = r.seq;
    }
    // The status again after the reconnection.
    EXPECT_GE(Statuses(*recorder_, name).size(), 2u) << name;
  }
  const std::string address = "127.0.0.1:" + std::to_string(relay_.Port());
  EXPECT_EQ(std::count(events.begin(), events.end(), "mqtt: connected to " + address), 2)
      << collector->Stderr();
  const auto lost = std::count_if(events.begin(), events.end(), [](const std::string& e) {
    return e.rfind("mqtt: connection lost: ", 0) == 0;
  });
  const auto cannot = std::count_if(events.begin(), events.end(), [&](const std::string& e) {
    return e.rfind("mqtt: cannot connect to " + address + ": ", 0) == 0;
  });
  EXPECT_EQ(lost, 1) << collector->Stderr();
  // Ten retries at least, but one line.
  EXPECT_LE(cannot, 1) << collector->Stderr();
}

// Killed while the broker is away: the next run sends what the killed one had not delivered.
TEST_F(CollectorBrokerTest, ReadingsOfAKilledRunArriveFromTheNext) {
  RunningSim a;
  RunningSim b({"--set", "D0=-100"});
  ASSERT_TRUE(a.Ok() && b.Ok()) << a.Describe() << b.Describe();
  const std::vector<std::string> names{"a", "b"};
  const std::string config =
      WriteConfig(dir_.Path(), relay_.Port(), {{"a", a.Port(), 9, 0, 2}, {"b", b.Port(), 9, 0, 4}});
  auto first = StartCollector(config);
  EXPECT_TRUE(WaitRows("a", 2, kArrival) && WaitRows("b", 2, kArrival)) << first->Stderr();
  EXPECT_TRUE(WaitDelivered(names, kArrival)) << first->Stderr();

  StopBroker();
  const std::size_t delivered = Rows("a").size();
  EXPECT_TRUE(WaitRows("a", delivered + 3, kArrival));
  first->Signal(SIGKILL);
  const std::size_t killedA = Rows("a").size(), killedB = Rows("b").size();
  StartBroker();

  auto second = StartCollector(config);
  EXPECT_TRUE(WaitRows("a", killedA + 2, kArrival) && WaitRows("b", killedB + 2, kArrival))
      << second->Stderr();
  EXPECT_TRUE(WaitDelivered(names, kArrival)) << second->Stderr();
  Stop(*second);
  for (const std::string& name : names) {
    // Each run its own file; seq goes on from one to the next.
    EXPECT_EQ(CsvFileCount(dir_.Path(), name), 2u) << name;
    EXPECT_TRUE(EveryRowDelivered(Rows(name), Readings(*recorder_, name))) << name;
    EXPECT_TRUE(FirstArrivalsInOrder(Readings(*recorder_, name))) << name;
  }
}

// Stopped while the broker is away: the orderly stop still ends, with status 0, and keeps
// every reading for the next run.
TEST_F(CollectorBrokerTest, AnOrderlyStopWithoutTheBrokerKeepsWhatWasNotDelivered) {
  RunningSim a;
  ASSERT_TRUE(a.Ok()) << a.Describe();
  const std::string config = WriteConfig(dir_.Path(), relay_.Port(), {{"a", a.Port(), 9, 0, 3}});
  relay_.Close();
  auto first = StartCollector(config);
  EXPECT_TRUE(WaitRows("a", 3, kArrival)) << first->Stderr();
  // It waits a few seconds at most for acknowledgements that cannot come: Stop allows ten.
  Stop(*first);
  EXPECT_TRUE(Readings(*recorder_, "a").empty());
  const std::size_t kept = Rows("a").size();

  relay_.Open();
  auto second = StartCollector(config);
  EXPECT_TRUE(WaitRows("a", kept + 1, kArrival)) << second->Stderr();
  EXPECT_TRUE(WaitDelivered({"a"}, kArrival)) << second->Stderr();
  Stop(*second);
  EXPECT_TRUE(EveryRowDelivered(Rows("a"), Readings(*recorder_, "a")));
  EXPECT_TRUE(FirstArrivalsInOrder(Readings(*recorder_, "a")));
}

// 50 modules of 960 words each fill a queue of 1 MB in seconds while the broker is away.
TEST_F(CollectorBrokerTest, PastTheQueueLimitTheOldestAreDroppedAndCounted) {
  constexpr int kModules = 50;
  constexpr int kWords = 960;
  std::string words = "D2=-32768";
  for (int i = 1; i < kWords; ++i) words += ",-32768";
  RunningSim sim({"--set", words});
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  std::vector<ModuleSection> sections;
  std::vector<std::string> names;
  for (int i = 0; i < kModules; ++i) {
    names.push_back("q" + std::to_string(i));
    sections.push_back({names.back(), sim.Port(), 9, 2, kWords});
  }
  relay_.Close();
  auto collector =
      StartCollector(WriteConfig(dir_.Path(), relay_.Port(), sections, {"QueueLimitMB = 1"}));
  const auto limitLine = [&] {
    const auto events = collector->Events();
    return std::any_of(events.begin(), events.end(), [](const std::string& e) {
      return e.find(": queue limit reached, ") != std::string::npos;
    });
  };
  ASSERT_TRUE(WaitUntil(limitLine, 30s)) << collector->Stderr();
  std::this_thread::sleep_for(2s);
  relay_.Open();

  // The newest come once the broker is reachable.
  EXPECT_TRUE(WaitUntil(
      [&] {
        return std::all_of(names.begin(), names.end(), [&](const std::string& m) {
          const std::vector<CsvRow> rows = Rows(m);
          const std::vector<Reading> readings = Readings(*recorder_, m);
          return !readings.empty() && readings.back().seq == static_cast<long long>(rows.size());
        });
      },
      kArrival))
      << collector->Stderr();
  Stop(*collector);

  long long droppedInAll = 0;
  std::map<std::string, long long> droppedBy;
  std::string miscounted;
  static const std::regex kLimitLine(
      R"(([a-z0-9]+): queue limit reached, ([0-9]+) readings dropped so far)");
  for (const std::string& name : names) {
    const std::vector<CsvRow> rows = Rows(name);
    const std::vector<Reading> readings = Readings(*recorder_, name);
    ASSERT_FALSE(readings.empty()) << name;
    // The dropped are the oldest: every line after the oldest that came has come.
    long long oldest = readings.front().seq;
    for (const Reading& r : readings) oldest = std::min(oldest, r.seq);
    const long long dropped = oldest - 1;
    EXPECT_TRUE(EveryRowDelivered(rows, readings, static_cast<std::size_t>(dropped))) << name;
    // The CSV keeps every line, dropped or not: one line for every seq, and no more.
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(readings.back().seq)) << name;
    const std::vector<ModuleStatus> status = Statuses(*recorder_, name);
    ASSERT_FALSE(status.empty()) << name;
    if (status.back().dropped != dropped) {
      miscounted += " " + name + ": " + std::to_string(status.back().dropped) + " for " +
                    std::to_string(dropped) + ";";
    }
    droppedBy[name] = dropped;
    droppedInAll += dropped;
  }
  EXPECT_GT(droppedInAll, 0);
  // The last status a module published counts all it dropped.
  EXPECT_EQ(miscounted, "") << "dropped in the last status, for the readings that never came";
  // Each module's line comes when its queue passes the limit, not once per reading dropped.
  for (const std::string& event : collector->Events()) {
    std::smatch match;
    if (!std::regex_match(event, match, kLimitLine)) continue;
    EXPECT_LE(std::stoll(match[2].str()), droppedBy[match[1].str()]) << event;
    EXPECT_LE(collector->Count(event), 1) << event;
  }
}

// A reply frame as the module's own, from the wrong port: taking it would log its values.
std::vector<std::uint8_t> StrayReply(int words) {
  const auto length = static_cast<std::uint8_t>(2 + 2 * words);
  std::vector<std::uint8_t> frame = {0xD0, 0, 0, 0xFF, 0xFF, 0x03, 0, length, 0, 0, 0};
  for (int i = 0; i < words; ++i) {
    frame.push_back(0x61);  // 7777
    frame.push_back(0x1E);
  }
  return frame;
}

// A good reply is never lost to strays: as many CSV lines and messages as the simulator
// sent replies to that module's socket.
TEST_F(CollectorBrokerTest, AFloodOfStraysLosesNoGoodReply) {
  constexpr int kStrays = 20000;
  constexpr auto kFlood = 2s;
  RunningSim a({"--verbose"});
  RunningSim b({"--verbose"});
  RunningSim c({"--verbose"});
  ASSERT_TRUE(a.Ok() && b.Ok() && c.Ok()) << a.Describe() << b.Describe() << c.Describe();
  const std::vector<std::string> names{"a", "b", "c"};
  RunningSim* sims[] = {&a, &b, &c};
  auto collector = StartCollector(
      WriteConfig(dir_.Path(), relay_.Port(),
                  {{"a", a.Port(), 9, 0, 4}, {"b", b.Port(), 9, 0, 4}, {"c", c.Port(), 9, 0, 4}}));
  std::uint16_t local[3];
  for (int i = 0; i < 3; ++i) {
    local[i] = collector->LocalPort(names[i]);
    ASSERT_NE(local[i], 0) << collector->Stderr();
    EXPECT_TRUE(WaitRows(names[i], 1, kArrival)) << collector->Stderr();
  }

  const std::vector<std::uint8_t> frame = StrayReply(4);
  const std::size_t beforeFlood = Rows("a").size();
  {
    // A hundred at a time, kStrays in all over kFlood.
    constexpr int kRounds = kStrays / 100;
    const DatagramFlood flood(
        local[0], DatagramFlood::Bursts{kRounds, 100, std::chrono::milliseconds(kFlood) / kRounds},
        std::string(frame.begin(), frame.end()));
    ASSERT_TRUE(WaitUntil([&] { return flood.Done(); }, 60s));
  }
  EXPECT_GE(Rows("a").size(), beforeFlood + 1) << "module a went quiet during the flood";
  EXPECT_TRUE(WaitRows("a", Rows("a").size() + 1, kArrival));
  // A reply lost leaves its module a line short for good; one on its way only for a moment.
  const auto replies = [&](int i) {
    const std::string to = "request 127.0.0.1:" + std::to_string(local[i]) + " ";
    std::size_t count = 0;
    for (const std::string& line : sims[i]->Process().StderrLines(to)) {
      count += line.find("-> 0000 ") != std::string::npos ? 1 : 0;
    }
    return count;
  };
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(WaitUntil([&] { return Rows(names[i]).size() == replies(i); }, 3s))
        << names[i] << ": " << Rows(names[i]).size() << " lines for " << replies(i) << " replies";
  }

  Stop(*collector);
  EXPECT_TRUE(WaitDelivered(names, kArrival));
  for (const std::string& name : names) {
    EXPECT_TRUE(EveryRowDelivered(Rows(name), Readings(*recorder_, name))) << name;
  }
  // Strays are not reported one by one.
  const auto events = collector->Events();
  EXPECT_LT(std::count_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.rfind("a: ", 0) == 0; }),
            10)
      << collector->Stderr();
}

}  // namespace
}  // namespace collector_test
