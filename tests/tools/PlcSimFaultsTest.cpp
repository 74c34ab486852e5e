#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "ExactReply.h"
#include "HexBytes.h"
#include "UdpProbe.h"
#include "tests/support/PlcSimProcess.h"
#include "tests/support/RowName.h"

namespace plcsim_test {

using namespace telvaro::testing_support;

namespace {

using telvaro::testing_support::PrintTo;

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// D0 counts requests, so each reply to this read tells which request it answers.
const Bytes kCounterRead =
    FromHex("50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 00 A8 01 00");
const Bytes kPatternRead =
    FromHex("50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 02 00 00 A8 02 00");
const char kPatternReply[] = "D0 00 00 FF FF 03 00 06 00 00 00 D2 04 FF FF";

std::uint16_t CounterOf(const Bytes& reply) {
  return reply.size() >= 13 ? static_cast<std::uint16_t>(reply[11] | (reply[12] << 8)) : 0xFFFF;
}

TEST(PlcSimFaults, DropEveryLeavesEachKthRequestUnanswered) {
  RunningSim sim({"--drop-every", "3"});
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  UdpProbe probe(sim.Port());
  for (int i = 0; i < 7; ++i) probe.Send(kCounterRead);
  std::vector<std::uint16_t> answered;
  while (answered.size() < 5) {
    const std::optional<Datagram> reply = probe.Receive(kReplyTimeout);
    if (!reply) break;
    answered.push_back(CounterOf(reply->bytes));
  }
  EXPECT_EQ(answered, (std::vector<std::uint16_t>{1, 2, 4, 5, 7}));
  EXPECT_FALSE(probe.Receive(kQuietTime));
}

TEST(PlcSimFaults, DelayHoldsEachReplyWithoutHoldingTheNextRequest) {
  constexpr milliseconds kDelay{1500};
  RunningSim sim({"--delay-ms", std::to_string(kDelay.count())});
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  UdpProbe probe(sim.Port());
  const Clock::time_point sent = Clock::now();
  for (int i = 0; i < 3; ++i) probe.Send(kCounterRead);
  std::vector<std::uint16_t> answered;
  for (int i = 0; i < 3; ++i) {
    const std::optional<Datagram> reply = probe.Receive(kReplyTimeout);
    ASSERT_TRUE(reply) << "reply " << i + 1 << " missing";
    // Never early; the slack only covers the clocks' millisecond rounding.
    EXPECT_GE(Clock::now() - sent, kDelay - milliseconds(50));
    answered.push_back(CounterOf(reply->bytes));
  }
  // Served one after another, the third would come after three delays; one is plenty of slack.
  EXPECT_LT(Clock::now() - sent, 2 * kDelay);
  EXPECT_EQ(answered, (std::vector<std::uint16_t>{1, 2, 3}));
}

TEST(PlcSimFaults, DuplicateSendsEachReplyTwiceFromTheMainPort) {
  RunningSim sim({"--duplicate"});
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  UdpProbe probe(sim.Port());
  probe.Send(kPatternRead);
  for (int copy = 0; copy < 2; ++copy) {
    const std::optional<Datagram> reply = probe.Receive(kReplyTimeout);
    ASSERT_TRUE(reply) << "copy " << copy + 1 << " missing";
    EXPECT_EQ(ToHex(reply->bytes), Normalized(kPatternReply));
    EXPECT_EQ(reply->fromPort, sim.Port());
  }
  // Twice, not more: the next datagram answers the next request.
  probe.Send(kCounterRead);
  const std::optional<Datagram> next = probe.Receive(kReplyTimeout);
  ASSERT_TRUE(next);
  EXPECT_EQ(CounterOf(next->bytes), 2);
}

TEST(PlcSimFaults, OtherPortSendsTheSameReplyFromAnotherPortFirst) {
  RunningSim sim({"--other-port"});
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  UdpProbe probe(sim.Port());
  probe.Send(kPatternRead);
  const std::optional<Datagram> stray = probe.Receive(kReplyTimeout);
  const std::optional<Datagram> reply = probe.Receive(kReplyTimeout);
  ASSERT_TRUE(stray && reply);
  EXPECT_NE(stray->fromPort, sim.Port());
  EXPECT_EQ(ToHex(stray->bytes), Normalized(kPatternReply));
  EXPECT_EQ(reply->fromPort, sim.Port());
  EXPECT_EQ(ToHex(reply->bytes), Normalized(kPatternReply));
}

TEST(PlcSimFaults, OversizeSendsA3000ByteDatagramBeforeTheReply) {
  RunningSim sim({"--oversize"});
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  UdpProbe probe(sim.Port());
  probe.Send(kPatternRead);
  const std::optional<Datagram> big = probe.Receive(kReplyTimeout);
  const std::optional<Datagram> reply = probe.Receive(kReplyTimeout);
  ASSERT_TRUE(big && reply);
  EXPECT_EQ(big->bytes.size(), 3000u);
  EXPECT_EQ(big->fromPort, sim.Port());
  EXPECT_EQ(ToHex(reply->bytes), Normalized(kPatternReply));
  EXPECT_EQ(reply->fromPort, sim.Port());
}

// Options that rewrite the reply itself, checked by the exact-reply test.
const ReplyRow kRewriteRows[] = {
    {"EndCodeOnGoodRead",
     {"--end-code", "C059"},
     "50 00 01 02 E0 03 04 0C 00 01 00 01 04 00 00 02 00 00 A8 02 00",
     "D0 00 01 02 E0 03 04 0B 00 59 C0 01 02 E0 03 04 01 04 00 00"},
    {"EndCodeReplacesOwnError",
     {"--end-code", "0x4031"},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 02 00 00 A8 00 00",
     "D0 00 00 FF FF 03 00 0B 00 31 40 00 FF FF 03 00 01 04 00 00"},
    {"EndCodeZero",
     {"--end-code", "0"},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 02 00 00 A8 02 00",
     "D0 00 00 FF FF 03 00 0B 00 00 00 00 FF FF 03 00 01 04 00 00"},
    {"FewerWords",
     {"--fewer-words", "3"},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 02 00 00 A8 05 00",
     "D0 00 00 FF FF 03 00 06 00 00 00 D2 04 FF FF"},
    {"FewerWordsNotBelowZero",
     {"--fewer-words", "3"},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 02 00 00 A8 02 00",
     "D0 00 00 FF FF 03 00 02 00 00 00"},
    {"FewerWordsLeavesErrors",
     {"--fewer-words", "3"},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 02 00 00 A8 00 00",
     "D0 00 00 FF FF 03 00 0B 00 51 C0 00 FF FF 03 00 01 04 00 00"},
};

INSTANTIATE_TEST_SUITE_P(Rewrites, PlcSimReplies, ::testing::ValuesIn(kRewriteRows), RowName());

}  // namespace
}  // namespace plcsim_test
