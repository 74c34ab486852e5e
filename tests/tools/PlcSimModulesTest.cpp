#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "HexBytes.h"
#include "UdpProbe.h"
#include "tests/support/PlcSimProcess.h"
#include "tests/support/RowName.h"

namespace plcsim_test {

using namespace telvaro::testing_support;

namespace {

using telvaro::testing_support::PrintTo;

constexpr std::uint8_t kD = 0xA8;

// The ports of every listening line, in the order printed; fewer than `count` when the
// simulator stopped short.
std::vector<std::uint16_t> ListeningPorts(PlcSimProcess& sim, std::size_t count) {
  static const std::regex kListening(R"(telvaro-plcsim listening on 127\.0\.0\.1:([0-9]+))");
  std::vector<std::uint16_t> ports;
  while (ports.size() < count) {
    const std::optional<std::string> line = sim.ReadLine();
    std::smatch match;
    if (!line || !std::regex_match(*line, match, kListening)) break;
    ports.push_back(static_cast<std::uint16_t>(std::stoul(match[1].str())));
  }
  return ports;
}

TEST(PlcSimModules, EachPortAnswersWithMemoryOfItsOwn) {
  PlcSimProcess sim({"--modules", "3", "--port", "0", "--lifetime", "30", "--set", "D100=7"});
  const std::vector<std::uint16_t> ports = ListeningPorts(sim, 3);
  ASSERT_EQ(ports.size(), 3u) << sim.Stderr();
  EXPECT_NE(ports[0], ports[1]);
  EXPECT_NE(ports[1], ports[2]);
  EXPECT_NE(ports[0], ports[2]);
  const UdpProbe first(ports[0]), second(ports[1]), third(ports[2]);
  // D0 counts the requests each module received: a shared memory would count on from 3.
  EXPECT_EQ(ReadWord(first, kD, 0), 1);
  EXPECT_EQ(ReadWord(first, kD, 0), 2);
  EXPECT_EQ(ReadWord(first, kD, 0), 3);
  EXPECT_EQ(ReadWord(second, kD, 0), 1);
  EXPECT_EQ(ReadWord(third, kD, 0), 1);
  EXPECT_EQ(ReadWord(second, kD, 0), 2);
  // What --set wrote is in every module.
  for (const UdpProbe* probe : {&first, &second, &third}) EXPECT_EQ(ReadWord(*probe, kD, 100), 7);
  EXPECT_TRUE(ExitedWith(sim.Signal(SIGTERM), 0));
}

TEST(PlcSimModules, FaultOptionsCountPerModule) {
  PlcSimProcess sim({"--modules", "2", "--port", "0", "--lifetime", "30", "--drop-every", "2"});
  const std::vector<std::uint16_t> ports = ListeningPorts(sim, 2);
  ASSERT_EQ(ports.size(), 2u) << sim.Stderr();
  const UdpProbe first(ports[0]), second(ports[1]);
  EXPECT_EQ(ReadWord(first, kD, 0), 1);
  // The first request this module saw: answered, whatever the other one counted.
  EXPECT_EQ(ReadWord(second, kD, 0), 1);
  first.Send(FromHex("50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 00 A8 01 00"));
  EXPECT_FALSE(first.Receive(kQuietTime)) << "the second request of a module is dropped";
  EXPECT_EQ(ReadWord(first, kD, 0), 3);
}

// Ports below the usual ephemeral range, picked at random so that parallel runs rarely meet;
// a range that is taken is tried again elsewhere.
TEST(PlcSimModules, ServesTheConsecutivePortsFromPort) {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> base(20000, 30000);
  for (int attempt = 0; attempt < 10; ++attempt) {
    const auto first = static_cast<std::uint16_t>(base(random));
    PlcSimProcess sim({"--modules", "4", "--port", std::to_string(first), "--lifetime", "30"});
    const std::vector<std::uint16_t> ports = ListeningPorts(sim, 4);
    if (ports.empty() && ExitedWith(sim.WaitExit(), 1)) continue;  // taken
    ASSERT_EQ(ports, (std::vector<std::uint16_t>{first, static_cast<std::uint16_t>(first + 1),
                                                 static_cast<std::uint16_t>(first + 2),
                                                 static_cast<std::uint16_t>(first + 3)}))
        << sim.Stderr();
    for (const std::uint16_t port : ports) {
      EXPECT_EQ(ReadWord(UdpProbe(port), kD, 0), 1) << port;
    }
    return;
  }
  GTEST_SKIP() << "no free range of four ports found";
}

TEST(PlcSimModules, OnePortTakenStopsItAll) {
  RunningSim taken;
  ASSERT_TRUE(taken.Ok()) << taken.Describe();
  const std::uint16_t before = static_cast<std::uint16_t>(taken.Port() - 1);
  PlcSimProcess sim({"--modules", "2", "--port", std::to_string(before), "--lifetime", "30"});
  EXPECT_TRUE(ExitedWith(sim.WaitExit(), 1)) << sim.Stderr();
  // Nothing is said to listen unless every module does.
  EXPECT_EQ(sim.RestOfStdout(), "");
  EXPECT_NE(sim.Stderr().find("cannot bind 127.0.0.1:" + std::to_string(taken.Port())),
            std::string::npos)
      << sim.Stderr();
}

struct BadModulesRow {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

class PlcSimRefusesModules : public ::testing::TestWithParam<BadModulesRow> {};

TEST_P(PlcSimRefusesModules, WithAClearMessage) {
  std::vector<std::string> args{"--lifetime", "30"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  PlcSimProcess sim(args);
  EXPECT_FALSE(sim.ReadLine());
  EXPECT_TRUE(ExitedWith(sim.WaitExit(), 2));
  const std::string firstLine = sim.Stderr().substr(0, sim.Stderr().find('\n'));
  EXPECT_EQ(firstLine, std::string("telvaro-plcsim: ") + GetParam().message);
  EXPECT_NE(sim.Stderr().find("Usage: telvaro-plcsim"), std::string::npos);
}

const BadModulesRow kBadModulesRows[] = {
    {"Zero", {"--modules", "0"}, R"(bad value for --modules: "0" (a count from 1 to 65535))"},
    {"Negative", {"--modules", "-3"}, R"(bad value for --modules: "-3" (a count from 1 to 65535))"},
    {"NotANumber", {"--modules=x3"}, R"(bad value for --modules: "x3" (a count from 1 to 65535))"},
    {"TrailingText",
     {"--modules", "3m"},
     R"(bad value for --modules: "3m" (a count from 1 to 65535))"},
    {"TooMany",
     {"--modules", "65536"},
     R"(bad value for --modules: "65536" (a count from 1 to 65535))"},
    {"NoValue", {"--modules"}, "--modules needs a value"},
    {"PastTheLastPort",
     {"--port", "65534", "--modules", "3"},
     "3 modules from port 65534 need ports up to 65536, beyond 65535"},
    {"PastTheLastPortPortAfter",
     {"--modules", "1000", "--port", "65000"},
     "1000 modules from port 65000 need ports up to 65999, beyond 65535"},
    {"DefaultPortTooManyModules",
     {"--modules", "65535"},
     "65535 modules from port 5000 need ports up to 70534, beyond 65535"},
};

INSTANTIATE_TEST_SUITE_P(Table, PlcSimRefusesModules, ::testing::ValuesIn(kBadModulesRows),
                         RowName());

TEST(PlcSimModules, RangeEndingAtTheLastPortIsAccepted) {
  PlcSimProcess sim({"--modules", "2", "--port", "65534", "--lifetime", "30"});
  const std::vector<std::uint16_t> ports = ListeningPorts(sim, 2);
  if (ports.empty() && ExitedWith(sim.WaitExit(), 1)) GTEST_SKIP() << sim.Stderr();
  EXPECT_EQ(ports, (std::vector<std::uint16_t>{65534, 65535})) << sim.Stderr();
}

}  // namespace
}  // namespace plcsim_test
