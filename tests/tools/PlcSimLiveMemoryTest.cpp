#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <thread>

#include "HexBytes.h"
#include "UdpProbe.h"
#include "tests/support/PlcSimProcess.h"

namespace plcsim_test {

using namespace telvaro::testing_support;

namespace {

// Past a whole second from any first read, however late the simulator started.
constexpr std::chrono::milliseconds kOverOneSecond{1200};

constexpr std::uint8_t kD = 0xA8, kM = 0x90, kSM = 0x91;

TEST(PlcSimLiveMemory, RequestCounterCountsFromItsSetValue) {
  RunningSim sim({"--set", "D0=100"});
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  UdpProbe probe(sim.Port());
  EXPECT_EQ(ReadWord(probe, kD, 0), 101);
  EXPECT_EQ(ReadWord(probe, kD, 0), 102);
  // Error replies answer requests too.
  probe.Ask(FromHex("50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 00 A8 00 00"));
  EXPECT_EQ(ReadWord(probe, kD, 0), 104);
}

TEST(PlcSimLiveMemory, SecondsAndWalkingBitMoveWithTime) {
  RunningSim sim({"--set", "D1=1000"});
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  UdpProbe probe(sim.Port());
  const std::optional<std::uint16_t> seconds = ReadWord(probe, kD, 1);
  const std::optional<std::uint16_t> bits = ReadWord(probe, kM, 0);
  ASSERT_TRUE(seconds && bits);
  EXPECT_GE(*seconds, 1000);
  EXPECT_LT(*seconds, 1030);  // the lifetime bounds how long it has run
  EXPECT_EQ(std::popcount(*bits), 1) << std::hex << *bits;
  std::this_thread::sleep_for(kOverOneSecond);
  const std::optional<std::uint16_t> laterSeconds = ReadWord(probe, kD, 1);
  const std::optional<std::uint16_t> laterBits = ReadWord(probe, kM, 0);
  ASSERT_TRUE(laterSeconds && laterBits);
  EXPECT_GT(*laterSeconds, *seconds);
  EXPECT_EQ(std::popcount(*laterBits), 1) << std::hex << *laterBits;
  EXPECT_NE(*laterBits, *bits);
}

TEST(PlcSimLiveMemory, AlwaysOnRelayIsOn) {
  RunningSim sim;
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  UdpProbe probe(sim.Port());
  const std::optional<std::uint16_t> word = ReadWord(probe, kSM, 400);  // SM400..SM415
  ASSERT_TRUE(word);
  EXPECT_EQ(*word & 1u, 1u);
}

}  // namespace
}  // namespace plcsim_test
