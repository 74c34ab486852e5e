#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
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

const Bytes kPatternRead =
    FromHex("50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 02 00 00 A8 02 00");

class PlcSimStops : public ::testing::TestWithParam<int> {};

TEST_P(PlcSimStops, CleanlyOnSignalAfterServing) {
  RunningSim sim;
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  UdpProbe probe(sim.Port());
  ASSERT_TRUE(probe.Ask(kPatternRead));
  EXPECT_TRUE(ExitedWith(sim.Process().Signal(GetParam()), 0)) << sim.Describe();
  // The listening line is all it ever prints on stdout.
  EXPECT_EQ(sim.Process().RestOfStdout(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, PlcSimStops, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& row) {
                           return std::string(row.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

TEST(PlcSimCommandLine, LifetimeEndsItByItself) {
  RunningSim sim({"--lifetime", "1"});
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  UdpProbe probe(sim.Port());
  ASSERT_TRUE(probe.Ask(kPatternRead));
  EXPECT_TRUE(ExitedWith(sim.Process().WaitExit(), 0));
}

class PlcSimRefusesBind : public ::testing::TestWithParam<const char*> {};

TEST_P(PlcSimRefusesBind, OutsideLoopback) {
  PlcSimProcess sim({"--bind", GetParam(), "--port", "0", "--lifetime", "30"});
  EXPECT_FALSE(sim.ReadLine());
  EXPECT_TRUE(ExitedWith(sim.WaitExit(), 2));
  EXPECT_NE(sim.Stderr().find("loopback"), std::string::npos) << sim.Stderr();
}

// Reserved and documentation ranges only: the refusal comes before any socket exists.
INSTANTIATE_TEST_SUITE_P(Addresses, PlcSimRefusesBind,
                         ::testing::Values("0.0.0.0", "192.0.2.1", "126.255.255.255", "128.0.0.1"));

TEST(PlcSimCommandLine, BindsAnyLoopbackAddress) {
  PlcSimProcess sim({"--bind", "127.0.0.2", "--port", "0", "--lifetime", "30"});
  const std::optional<std::string> line = sim.ReadLine();
  ASSERT_TRUE(line) << sim.Stderr();
  std::smatch match;
  ASSERT_TRUE(std::regex_match(*line, match,
                               std::regex(R"(telvaro-plcsim listening on 127\.0\.0\.2:(\d+))")))
      << *line;
  UdpProbe probe(static_cast<std::uint16_t>(std::stoul(match[1].str())), "127.0.0.2");
  EXPECT_TRUE(probe.Ask(kPatternRead));
}

TEST(PlcSimCommandLine, PortInUseFails) {
  RunningSim first;
  ASSERT_TRUE(first.Ok()) << first.Describe();
  PlcSimProcess second({"--port", std::to_string(first.Port()), "--lifetime", "30"});
  EXPECT_FALSE(second.ReadLine());
  EXPECT_TRUE(ExitedWith(second.WaitExit(), 1)) << second.Stderr();
}

struct BadArgsRow {
  const char* name;
  std::vector<std::string> args;
};

class PlcSimRejects : public ::testing::TestWithParam<BadArgsRow> {};

TEST_P(PlcSimRejects, WithUsage) {
  std::vector<std::string> args{"--port", "0", "--lifetime", "30"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  PlcSimProcess sim(args);
  EXPECT_FALSE(sim.ReadLine());
  EXPECT_TRUE(ExitedWith(sim.WaitExit(), 2));
  EXPECT_NE(sim.Stderr().find("Usage: telvaro-plcsim"), std::string::npos) << sim.Stderr();
}

const BadArgsRow kBadArgsRows[] = {
    {"UnknownOption", {"--frobnicate"}},
    {"PlainArgument", {"5000"}},
    {"MissingValue", {"--drop-every"}},
    {"ValueOnFlag", {"--duplicate=1"}},
    {"PortTooLarge", {"--port", "65536"}},
    {"DropEveryZero", {"--drop-every", "0"}},
    {"EndCodeNotHex", {"--end-code", "C05G"}},
    {"EndCodeTooWide", {"--end-code", "10000"}},
    {"LifetimeZero", {"--lifetime", "0"}},
    {"SetUnknownDevice", {"--set", "Q0=1"}},
    {"SetLowerCaseDevice", {"--set", "d0=1"}},
    {"SetBeyondDevice", {"--set", "D12287=1,2"}},
    {"SetBitBeyondDevice", {"--set", "X8177=1"}},
    {"SetValueTooLarge", {"--set", "D0=65536"}},
    {"SetValueTooNegative", {"--set", "D0=-32769"}},
    {"SetNoValue", {"--set", "D0="}},
    {"SetNoEquals", {"--set", "D0"}},
};

INSTANTIATE_TEST_SUITE_P(Table, PlcSimRejects, ::testing::ValuesIn(kBadArgsRows), RowName());

TEST(PlcSimCommandLine, HelpStatesEveryOption) {
  PlcSimProcess sim({"--help"});
  EXPECT_TRUE(ExitedWith(sim.WaitExit(), 0));
  const std::string help = sim.RestOfStdout();
  for (const char* option : {"--bind", "--port", "--modules", "--set", "--drop-every", "--delay-ms",
                             "--end-code", "--fewer-words", "--duplicate", "--other-port",
                             "--oversize", "--lifetime", "--verbose", "--help"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

TEST(PlcSimCommandLine, VerboseLogsOneLinePerDatagram) {
  RunningSim sim({"--verbose", "--drop-every", "4"});
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  UdpProbe probe(sim.Port());
  const char* good = "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 00 A8 0A 00";
  const char* noPoints = "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 00 A8 00 00";
  ASSERT_TRUE(probe.Ask(FromHex(good)));
  probe.Send(FromHex("01 02 03"));
  ASSERT_TRUE(probe.Ask(FromHex(noPoints)));
  ASSERT_TRUE(probe.Ask(kPatternRead));
  probe.Send(FromHex(good));  // the fourth request: dropped
  ASSERT_TRUE(probe.Ask(kPatternRead));
  ASSERT_TRUE(ExitedWith(sim.Process().Signal(SIGTERM), 0));
  const std::string from = "request 127.0.0.1:" + std::to_string(probe.LocalPort()) + " ";
  const std::string expected = from + good + " -> 0000 10 words\n" +  //
                               from + "01 02 03 -> ignored\n" +       //
                               from + noPoints + " -> C051\n" +       //
                               from + ToHex(kPatternRead) + " -> 0000 2 words\n" + from + good +
                               " -> dropped\n" +  //
                               from + ToHex(kPatternRead) + " -> 0000 2 words\n";
  EXPECT_EQ(sim.Process().Stderr(), expected);
}

}  // namespace
}  // namespace plcsim_test
