#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "TcpProbe.h"
#include "UdpProbe.h"
#include "core/mc/McStream.h"
#include "tests/support/PlcSimProcess.h"

namespace plcsim_test {
namespace {

namespace mc = telvaro::mc;
using telvaro::testing_support::RunningSim;

mc::Address At(mc::Series series, const char* text) {
  const mc::ParsedAddress parsed = mc::ParseAddress(series, text);
  EXPECT_TRUE(parsed.Good()) << text;
  return parsed.address;
}

enum class Shape { kWords, kBits, kRandom, kBlocks };

struct FamilyRow {
  const char* name;
  mc::Series series;
  mc::Frame frame;
  mc::Code code;
  bool tcp;
  const char* set;  // --set, in the family's notation
  Shape shape;
  const char* head;  // the read's device
  std::uint16_t points;
  std::vector<std::uint16_t> values;
};

void PrintTo(const FamilyRow& row, std::ostream* os) {
  *os << row.name;
}

mc::Read ReadOf(const FamilyRow& row) {
  const mc::Address head = At(row.series, row.head);
  switch (row.shape) {
    case Shape::kWords:
      return mc::BatchWords(head, row.points);
    case Shape::kBits:
      return mc::BatchBits(head, row.points);
    case Shape::kRandom:
      return mc::RandomRead({head}, {{head.device, head.number + 1}});
    case Shape::kBlocks:
      return mc::BlockRead({{head, row.points}}, {});
  }
  return {};
}

std::vector<std::string> ArgsOf(const FamilyRow& row) {
  std::vector<std::string> args{"--series", std::string(mc::SeriesName(row.series)), "--set",
                                row.set};
  if (row.code == mc::Code::kAscii) args.push_back("--ascii");
  if (row.tcp) args.push_back("--tcp");
  return args;
}

// The reply to one request, read off a stream until the codec's framer cuts it.
Bytes AskOverTcp(const TcpProbe& probe, const mc::Link& link, const mc::Read& read,
                 const Bytes& request) {
  probe.Send(request);
  mc::StreamFramer framer;
  for (int i = 0; i < 100; ++i) {
    const Bytes got = probe.Receive(1, kReplyTimeout);
    if (got.empty()) break;
    framer.Append(got);
    if (auto frame = framer.Next([&](auto b) { return mc::CutReply(link, read, b); })) {
      return *frame;
    }
  }
  return {};
}

class PlcSimFamilies : public testing::TestWithParam<FamilyRow> {};

// A value placed with --set comes back through every family, frame, code and transport.
TEST_P(PlcSimFamilies, ReadsWhatSetPlaced) {
  const FamilyRow& row = GetParam();
  RunningSim sim(ArgsOf(row));
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  mc::Link link;
  link.series = row.series;
  link.frame = row.frame;
  link.code = row.code;
  const mc::Read read = ReadOf(row);
  constexpr std::uint16_t kSerial = 0x4E21;
  const mc::Built built = mc::BuildRequest(link, read, kSerial);
  ASSERT_TRUE(built.Good());
  Bytes reply;
  if (row.tcp) {
    const TcpProbe probe(sim.Port());
    ASSERT_TRUE(probe.Connected());
    reply = AskOverTcp(probe, link, read, built.bytes);
  } else {
    const UdpProbe probe(sim.Port());
    reply = probe.Ask(built.bytes).value_or(Bytes{});
  }
  const mc::Reply decoded = mc::DecodeReply(link, read, reply, kSerial);
  ASSERT_EQ(decoded.kind, mc::ReplyKind::kGood)
      << ToHex(reply) << " endCode " << std::hex << decoded.endCode;
  EXPECT_EQ(decoded.values, row.values);
}

using mc::Code;
using mc::Frame;
using mc::Series;

const FamilyRow kFamilies[] = {
    {"QUdp3EBinary",
     Series::kQ,
     Frame::k3E,
     Code::kBinary,
     false,
     "D100=1,-2,3",
     Shape::kWords,
     "D100",
     3,
     {1, 0xFFFE, 3}},
    {"QTcp3EAscii",
     Series::kQ,
     Frame::k3E,
     Code::kAscii,
     true,
     "W1F0=0x1234",
     Shape::kWords,
     "W1F0",
     1,
     {0x1234}},
    {"QUdp4EAsciiBits",
     Series::kQ,
     Frame::k4E,
     Code::kAscii,
     false,
     "M32=0x0005",
     Shape::kBits,
     "M32",
     4,
     {1, 0, 1, 0}},
    {"LTcp4EBinaryRandom",
     Series::kL,
     Frame::k4E,
     Code::kBinary,
     true,
     "D10=7,0x5678,0x1234",
     Shape::kRandom,
     "D10",
     0,
     {7, 0x5678, 0x1234}},
    {"IqRUdp3EBinaryLongIndex",
     Series::kIqR,
     Frame::k3E,
     Code::kBinary,
     false,
     "LZ2=0x5678,0x1234",
     Shape::kWords,
     "LZ2",
     1,
     {0x5678, 0x1234}},
    {"IqRTcp4EAsciiBlocks",
     Series::kIqR,
     Frame::k4E,
     Code::kAscii,
     true,
     "ZR70000=9,8",
     Shape::kBlocks,
     "ZR70000",
     2,
     {9, 8}},
    {"IqFUdp3EBinaryOctalX",
     Series::kIqF,
     Frame::k3E,
     Code::kBinary,
     false,
     "X20=0x00FF",
     Shape::kWords,
     "X20",
     1,
     {0x00FF}},
    {"IqFTcp4EAsciiBits",
     Series::kIqF,
     Frame::k4E,
     Code::kAscii,
     true,
     "Y10=0x0003",
     Shape::kBits,
     "Y11",
     2,
     {1, 0}},
    {"Fx3Udp1EBinary",
     Series::kFx3,
     Frame::k1E,
     Code::kBinary,
     false,
     "D8000=11,22",
     Shape::kWords,
     "D8000",
     2,
     {11, 22}},
    {"Fx3Tcp1EAsciiOctalX",
     Series::kFx3,
     Frame::k1E,
     Code::kAscii,
     true,
     "X20=0x0101",
     Shape::kBits,
     "X20",
     9,
     {1, 0, 0, 0, 0, 0, 0, 0, 1}},
};

INSTANTIATE_TEST_SUITE_P(Table, PlcSimFamilies, testing::ValuesIn(kFamilies),
                         [](const auto& row) { return std::string(row.param.name); });

Bytes QRead(std::uint16_t head) {
  mc::Link link;
  return mc::BuildRequest(link, mc::BatchWords({mc::DeviceBySymbol(Series::kQ, "D"), head}, 1))
      .bytes;
}

constexpr std::size_t kOneWordReply = 13;

TEST(PlcSimTcp, AnswersEachOfSeveralRequestsInOneWriteAndAPartialOne) {
  RunningSim sim({"--tcp", "--set", "D500=41,42,43"});
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  const TcpProbe probe(sim.Port());
  ASSERT_TRUE(probe.Connected());
  Bytes two = QRead(500);
  const Bytes second = QRead(501);
  two.insert(two.end(), second.begin(), second.end());
  const Bytes third = QRead(502);
  two.insert(two.end(), third.begin(), third.begin() + 5);
  probe.Send(two);
  const Bytes replies = probe.Receive(2 * kOneWordReply, kReplyTimeout);
  ASSERT_EQ(replies.size(), 2 * kOneWordReply);
  EXPECT_EQ(replies[11], 41);
  EXPECT_EQ(replies[kOneWordReply + 11], 42);
  // The third's head alone is not answered; its rest is.
  EXPECT_TRUE(probe.Receive(1, kQuietTime).empty());
  probe.Send(Bytes(third.begin() + 5, third.end()));
  const Bytes last = probe.Receive(kOneWordReply, kReplyTimeout);
  ASSERT_EQ(last.size(), kOneWordReply);
  EXPECT_EQ(last[11], 43);
}

TEST(PlcSimTcp, ClosesAfterTheNthReply) {
  RunningSim sim({"--tcp", "--close-after", "2"});
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  const TcpProbe probe(sim.Port());
  ASSERT_TRUE(probe.Connected());
  for (int i = 0; i < 2; ++i) {
    probe.Send(QRead(2));
    ASSERT_EQ(probe.Receive(kOneWordReply, kReplyTimeout).size(), kOneWordReply) << i;
  }
  EXPECT_TRUE(probe.ClosedByPeer(kReplyTimeout));
  // A new connection is served again.
  const TcpProbe again(sim.Port());
  ASSERT_TRUE(again.Connected());
  again.Send(QRead(2));
  EXPECT_EQ(again.Receive(kOneWordReply, kReplyTimeout).size(), kOneWordReply);
}

TEST(PlcSimTcp, RefusesConnectionsForAWhileThenServes) {
  RunningSim sim({"--tcp", "--refuse-for", "1"});
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  EXPECT_FALSE(TcpProbe(sim.Port()).Connected());
  // Tried again and again, bounded; it opens once the refusal is over.
  std::unique_ptr<TcpProbe> probe;
  for (int i = 0; i < 100 && !(probe && probe->Connected()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    probe = std::make_unique<TcpProbe>(sim.Port());
  }
  ASSERT_TRUE(probe && probe->Connected());
  probe->Send(QRead(2));
  EXPECT_EQ(probe->Receive(kOneWordReply, kReplyTimeout).size(), kOneWordReply);
}

TEST(PlcSimTcp, DropsAConnectionThatSendsNoRequest) {
  RunningSim sim({"--tcp"});
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  const TcpProbe probe(sim.Port());
  ASSERT_TRUE(probe.Connected());
  probe.Send(FromHex("12 34 56 78"));
  EXPECT_TRUE(probe.ClosedByPeer(kReplyTimeout));
}

// A 4E reply carries the serial of its own request, so a late one is told apart.
TEST(PlcSimFourE, EchoesEachRequestsSerialEvenWhenLate) {
  RunningSim sim({"--delay-ms", "200"});
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  const UdpProbe probe(sim.Port());
  mc::Link link;
  link.frame = Frame::k4E;
  const mc::Read read = mc::BatchWords({mc::DeviceBySymbol(Series::kQ, "D"), 2}, 1);
  probe.Send(mc::BuildRequest(link, read, 1).bytes);
  probe.Send(mc::BuildRequest(link, read, 2).bytes);
  const auto first = probe.Receive(kReplyTimeout);
  const auto second = probe.Receive(kReplyTimeout);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(mc::DecodeReply(link, read, first->bytes, 1).kind, mc::ReplyKind::kGood);
  EXPECT_EQ(mc::DecodeReply(link, read, first->bytes, 2).kind, mc::ReplyKind::kStray);
  EXPECT_EQ(mc::DecodeReply(link, read, second->bytes, 2).kind, mc::ReplyKind::kGood);
}

}  // namespace
}  // namespace plcsim_test
