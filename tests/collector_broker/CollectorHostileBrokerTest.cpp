// The collector against a fake broker on loopback that misbehaves: it sends what was never
// asked for, drops every connection, or acknowledges nothing. The collector leaves such a
// broker with the reason, keeps its memory, backs off, and sends again what was not
// acknowledged; polling goes on throughout.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CollectorRig.h"
#include "tests/support/FakeBroker.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

namespace collector_test {
namespace {

using namespace std::chrono_literals;
using telvaro::testing_support::FakeBroker;
using telvaro::testing_support::RowName;
using telvaro::testing_support::TempDir;
using Behaviour = FakeBroker::Behaviour;

// The collector polls one module here; the bench measures about 6 MB for ten.
constexpr long kPeakLimitKb = 64 * 1024;

long PeakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    long value = 0;
    if (key == "VmHWM:" && status >> value) return value;
  }
  return -1;
}

// The collector's config for the fake broker, with `mqtt` added to [MQTT] and the back-off's
// limit given.
std::string Config(const TempDir& dir, std::uint16_t broker, std::uint16_t module,
                   std::vector<std::string> mqtt, int reconnectMax = 1) {
  mqtt.push_back("KeepAlive = 5");
  const std::string path = WriteConfig(dir.Path(), broker, {{"a", module}}, mqtt);
  ReplaceConfigLine(path, "ReconnectMax = 1", "ReconnectMax = " + std::to_string(reconnectMax));
  return path;
}

std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& head) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.rfind(head, 0) == 0) found.push_back(line);
  }
  return found;
}

struct FloodRow {
  const char* name;
  Behaviour behaviour;
  const char* protocol;
  const char* reason;  // the start of the reason in the "connection lost" line
};

using telvaro::testing_support::PrintTo;

const FloodRow kFloodRows[] = {
    {"Qos2Flood", Behaviour::kQos2Flood, "3.1.1",
     "the broker sent a message on flood/unasked, and the collector subscribes to nothing"},
    {"Qos2FloodMqtt5", Behaviour::kQos2Flood, "5",
     "the broker sent a message on flood/unasked, and the collector subscribes to nothing"},
    {"HugeLength", Behaviour::kHugeLength, "3.1.1",
     "the broker sent a message on flood/huge, and the collector subscribes to nothing"},
    {"HugeLengthMqtt5", Behaviour::kHugeLength, "5",
     "the broker sent a message on flood/huge, and the collector subscribes to nothing"},
    {"HugeAck", Behaviour::kHugeAck, "3.1.1",
     "the broker began a packet of 268435455 bytes, more than the 65536 the collector takes"},
    {"HugeAckMqtt5", Behaviour::kHugeAck, "5",
     "the broker began a packet of 268435455 bytes, more than the 65536 the collector takes"},
};

class CollectorFloodTest : public testing::TestWithParam<FloodRow> {};

TEST_P(CollectorFloodTest, LeavesTheBrokerAndKeepsItsMemory) {
  const FloodRow& row = GetParam();
  TempDir dir;
  RunningSim sim;
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  FakeBroker broker({row.behaviour});
  CollectorProcess collector(
      COLLECTOR_PATH,
      Config(dir, broker.Port(), sim.Port(), {std::string("ProtocolVersion = ") + row.protocol}));

  // 256 MB at most go in; a collector that takes them all keeps them.
  EXPECT_TRUE(WaitUntil([&] { return broker.ClosedByClient(0); }, 30s))
      << broker.Flooded(0) << " bytes flooded; " << collector.Stderr();
  EXPECT_LT(broker.Flooded(0), 32u << 20);
  const long peak = PeakKb(collector.Pid());
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, kPeakLimitKb) << collector.Stderr();
  // The broker sees the close before the collector's line is read.
  const auto lostLines = [&] { return Starting(collector.Events(), "mqtt: connection lost: "); };
  EXPECT_TRUE(WaitUntil([&] { return !lostLines().empty(); }, kArrival)) << collector.Stderr();
  const auto lost = lostLines();
  ASSERT_FALSE(lost.empty()) << collector.Stderr();
  EXPECT_EQ(lost[0].rfind(std::string("mqtt: connection lost: ") + row.reason, 0), 0u) << lost[0];
  EXPECT_EQ(broker.Levels()[0], row.protocol == std::string("5") ? 5 : 4);
  // Polling went on.
  EXPECT_TRUE(WaitUntil([&] { return ReadCsv(dir.Path(), "a").size() >= 2; }, kArrival));
  EXPECT_TRUE(ExitedWith(collector.Signal(SIGTERM), 0)) << collector.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Floods, CollectorFloodTest, testing::ValuesIn(kFloodRows), RowName());

// A broker whose max_packet_size (64 bytes) is smaller than a reading.
class SmallPacketBrokerTest : public testing::Test {
 protected:
  static FakeBroker::Options SmallPackets() {
    FakeBroker::Options options;
    options.maxPacket = 64;
    return options;
  }
  void SetUp() override { ASSERT_TRUE(sim_.Ok()) << sim_.Describe(); }

  TempDir dir_;
  RunningSim sim_;
  FakeBroker broker_{SmallPackets()};
};

// Under 3.1.1 it ends each connection at the first reading.
TEST_F(SmallPacketBrokerTest, ABrokerThatDropsEachConnectionIsTriedLessAndLessOftenAndToldOnce) {
  FakeBroker& broker = broker_;
  TempDir& dir = dir_;
  CollectorProcess collector(COLLECTOR_PATH, Config(dir, broker.Port(), sim_.Port(), {}, 30));
  // Retried every second, it would have come 14 times; backed off from 1 s: 4 or 5.
  std::this_thread::sleep_for(14s);
  const int connections = broker.Connections();
  EXPECT_GE(connections, 3);
  EXPECT_LE(connections, 6) << collector.Stderr();
  const auto events = collector.Events();
  EXPECT_EQ(Starting(events, "mqtt: connected to ").size(), 1u) << collector.Stderr();
  EXPECT_EQ(Starting(events, "mqtt: connection lost: ").size(), 1u) << collector.Stderr();
  EXPECT_TRUE(ExitedWith(collector.Signal(SIGTERM), 0)) << collector.Stderr();
}

// Under MQTT 5 it says its limit in CONNACK: the connection stays, and the reading that can
// never go is named once.
TEST_F(SmallPacketBrokerTest, AReadingLargerThanTheBrokerTakesIsNamedOnceUnderMqtt5) {
  FakeBroker& broker = broker_;
  TempDir& dir = dir_;
  CollectorProcess collector(COLLECTOR_PATH,
                             Config(dir, broker.Port(), sim_.Port(), {"ProtocolVersion = 5"}));
  const std::string head = "mqtt: a message of ";
  const std::string tail = " bytes for " + ValuesTopic("a") +
                           " is larger than the broker takes (64 bytes) and cannot be delivered";
  const auto named = [&] {
    std::vector<std::string> lines;
    for (const std::string& line : Starting(collector.Events(), head)) {
      if (line.size() > tail.size() &&
          line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
        lines.push_back(line);
      }
    }
    return lines;
  };
  EXPECT_TRUE(WaitUntil([&] { return !named().empty(); }, kArrival)) << collector.Stderr();
  EXPECT_TRUE(WaitUntil([&] { return ReadCsv(dir.Path(), "a").size() >= 4; }, kArrival));
  EXPECT_EQ(named().size(), 1u) << collector.Stderr();
  EXPECT_EQ(broker.Connections(), 1) << collector.Stderr();
  for (const auto& m : broker.Messages()) EXPECT_NE(m.topic, ValuesTopic("a")) << m.payload;
  EXPECT_TRUE(ExitedWith(collector.Signal(SIGTERM), 0)) << collector.Stderr();
}

// The seq of each reading message a connection carried.
std::set<long long> SeqsOn(const FakeBroker& broker, int connection) {
  std::set<long long> seqs;
  const std::string head = "{\"seq\": ";
  for (const auto& m : broker.Messages()) {
    if (m.connection == connection && m.topic == ValuesTopic("a") &&
        m.payload.rfind(head, 0) == 0) {
      seqs.insert(std::stoll(m.payload.substr(head.size())));
    }
  }
  return seqs;
}

TEST(CollectorHostileBrokerTest, ABrokerThatNeverAcknowledgesIsLeftAndTheReadingsGoAgain) {
  TempDir dir;
  RunningSim sim;
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  FakeBroker broker({Behaviour::kNeverAck});
  CollectorProcess collector(COLLECTOR_PATH, Config(dir, broker.Port(), sim.Port(), {}));
  // The second connection carries everything the first left unacknowledged.
  const auto resent = [&] {
    const std::set<long long> first = SeqsOn(broker, 0), again = SeqsOn(broker, 1);
    return broker.Connections() >= 2 && !first.empty() &&
           std::includes(again.begin(), again.end(), first.begin(), first.end());
  };
  EXPECT_TRUE(WaitUntil(resent, 30s))
      << broker.Connections() << " connections, " << SeqsOn(broker, 0).size() << " sent first, "
      << SeqsOn(broker, 1).size() << " again; " << collector.Stderr();
  EXPECT_EQ(collector.Count("mqtt: connection lost: no acknowledgement from the broker for 5 s"), 1)
      << collector.Stderr();
  EXPECT_TRUE(ExitedWith(collector.Signal(SIGTERM), 0)) << collector.Stderr();
}

}  // namespace
}  // namespace collector_test
