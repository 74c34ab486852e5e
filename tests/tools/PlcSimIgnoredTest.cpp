#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "HexBytes.h"
#include "UdpProbe.h"
#include "tests/support/PlcSimProcess.h"
#include "tests/support/RowName.h"

namespace plcsim_test {

using namespace telvaro::testing_support;

namespace {

using telvaro::testing_support::PrintTo;

struct IgnoredRow {
  const char* name;
  Bytes datagram;
};

class PlcSimIgnores : public ::testing::TestWithParam<IgnoredRow> {};

// Reads D0, the request counter: a datagram that was taken for a request would have moved it.
const char kCounterRead[] = "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 00 A8 01 00";

TEST_P(PlcSimIgnores, NeitherAnswersNorCountsIt) {
  RunningSim sim;
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  UdpProbe probe(sim.Port());
  probe.Send(GetParam().datagram);
  const std::optional<Datagram> stray = probe.Receive(kQuietTime);
  EXPECT_FALSE(stray) << "answered with " << ToHex(stray->bytes);
  // Replies go out in request order, so the first one back must be the counter's.
  const std::optional<Bytes> reply = probe.Ask(FromHex(kCounterRead));
  ASSERT_TRUE(reply);
  EXPECT_EQ(ToHex(*reply), Normalized("D0 00 00 FF FF 03 00 04 00 00 00 01 00"));
}

Bytes Ascii(const char* text) {
  return Bytes(text, text + std::char_traits<char>::length(text));
}

const IgnoredRow kIgnoredRows[] = {
    {"Empty", {}},
    {"ReplySubheader", FromHex("D0 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 00 A8 01 00")},
    {"FourESubheader", FromHex("54 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 00 A8 01 00")},
    {"SubheaderHighByte",
     FromHex("50 01 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 00 A8 01 00")},
    {"ShorterThanFixedHeader", FromHex("50 00 00 FF FF 03 00 05 00 01 00 01 04 00")},
    {"LengthFieldTooLarge",
     FromHex("50 00 00 FF FF 03 00 0D 00 01 00 01 04 00 00 00 00 00 A8 01 00")},
    {"LengthFieldTooSmall",
     FromHex("50 00 00 FF FF 03 00 0B 00 01 00 01 04 00 00 00 00 00 A8 01 00")},
    {"LengthFieldHighByte",
     FromHex("50 00 00 FF FF 03 00 0C 01 01 00 01 04 00 00 00 00 00 A8 01 00")},
    {"TrailingByte", FromHex("50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 00 A8 01 00 00")},
    {"AsciiFrame", Ascii("500000FF03FF000018000004010000D*0000000010")},
};

INSTANTIATE_TEST_SUITE_P(Table, PlcSimIgnores, ::testing::ValuesIn(kIgnoredRows), RowName());

}  // namespace
}  // namespace plcsim_test
