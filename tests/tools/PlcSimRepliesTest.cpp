#include <gtest/gtest.h>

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

TEST_P(PlcSimReplies, AnswersWithExactBytes) {
  const ReplyRow& row = GetParam();
  RunningSim sim(row.args);
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  UdpProbe probe(sim.Port());
  const std::optional<Bytes> reply = probe.Ask(FromHex(row.request));
  ASSERT_TRUE(reply) << "no reply";
  EXPECT_EQ(ToHex(*reply), Normalized(row.reply));
}

// Request: subheader, route (5), data length, monitoring timer, command, subcommand, then head
// device (3), device code, points (2). Rows avoid D0 and D1, which move.
const ReplyRow kReplyRows[] = {
    {"DataRegistersFromSet",
     {"--set", "D100=1,-2,0x7FFF,0x8000"},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 64 00 00 A8 04 00",
     "D0 00 00 FF FF 03 00 0A 00 00 00 01 00 FE FF FF 7F 00 80"},
    {"DemoPatterns",
     {},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 02 00 00 A8 08 00",
     "D0 00 00 FF FF 03 00 12 00 00 00 D2 04 FF FF 00 80 FF 7F 34 12 00 00 64 00 9C FF"},
    {"RouteEchoed",
     {},
     "50 00 01 02 E0 03 04 0C 00 01 00 01 04 00 00 02 00 00 A8 01 00",
     "D0 00 01 02 E0 03 04 04 00 00 00 D2 04"},
    {"BitDeviceLowBitFirst",
     {"--set", "X0x20=0x1234,0xABCD"},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 20 00 00 9C 02 00",
     "D0 00 00 FF FF 03 00 06 00 00 00 34 12 CD AB"},
    {"BitDeviceUnalignedHead",
     {"--set", "X0x20=0x1234,0xABCD"},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 24 00 00 9C 01 00",
     "D0 00 00 FF FF 03 00 04 00 00 00 23 D1"},
    {"BitPresetAcrossWords",
     {"--set", "M5=0xFFFF"},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 00 90 02 00",
     "D0 00 00 FF FF 03 00 06 00 00 00 E0 FF 1F 00"},
    {"DemoInputs",
     {},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 00 9C 01 00",
     "D0 00 00 FF FF 03 00 04 00 00 00 A5 00"},
    {"LastPointOfZR",
     {},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 FF FF 00 B0 01 00",
     "D0 00 00 FF FF 03 00 04 00 00 00 FF 7F"},
    {"LastIndexRegister",
     {"--set", "Z19=-5"},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 13 00 00 CC 01 00",
     "D0 00 00 FF FF 03 00 04 00 00 00 FB FF"},
    // Error replies: data length 11, end code, then route, command and subcommand.
    {"ZeroPoints",
     {},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 00 A8 00 00",
     "D0 00 00 FF FF 03 00 0B 00 51 C0 00 FF FF 03 00 01 04 00 00"},
    {"Points961",
     {},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 00 A8 C1 03",
     "D0 00 00 FF FF 03 00 0B 00 51 C0 00 FF FF 03 00 01 04 00 00"},
    {"ErrorEchoesRoute",
     {},
     "50 00 01 02 E0 03 04 0C 00 01 00 01 04 00 00 00 00 00 A8 00 00",
     "D0 00 01 02 E0 03 04 0B 00 51 C0 01 02 E0 03 04 01 04 00 00"},
    {"PastLastDataRegister",
     {},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 FF 2F 00 A8 02 00",
     "D0 00 00 FF FF 03 00 0B 00 56 C0 00 FF FF 03 00 01 04 00 00"},
    {"PastLastIndexRegister",
     {},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 13 00 00 CC 02 00",
     "D0 00 00 FF FF 03 00 0B 00 56 C0 00 FF FF 03 00 01 04 00 00"},
    {"HeadHighByteCounts",
     {},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 01 B0 01 00",
     "D0 00 00 FF FF 03 00 0B 00 56 C0 00 FF FF 03 00 01 04 00 00"},
    {"DeviceCode00",
     {},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 00 00 01 00",
     "D0 00 00 FF FF 03 00 0B 00 5B C0 00 FF FF 03 00 01 04 00 00"},
    {"DeviceCodeA4",
     {},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 00 A4 01 00",
     "D0 00 00 FF FF 03 00 0B 00 5B C0 00 FF FF 03 00 01 04 00 00"},
    {"BatchWriteCommand",
     {},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 14 00 00 00 00 00 A8 01 00",
     "D0 00 00 FF FF 03 00 0B 00 59 C0 00 FF FF 03 00 01 14 00 00"},
    {"IqRSubcommandOnQ",
     {},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 02 00 00 00 00 A8 01 00",
     "D0 00 00 FF FF 03 00 0B 00 59 C0 00 FF FF 03 00 01 04 02 00"},
    {"BitUnitsOfAWordDevice",
     {},
     "50 00 00 FF FF 03 00 0C 00 01 00 01 04 01 00 00 00 00 A8 01 00",
     "D0 00 00 FF FF 03 00 0B 00 5C C0 00 FF FF 03 00 01 04 01 00"},
    {"CommandWithoutData",
     {},
     "50 00 00 FF FF 03 00 06 00 01 00 19 06 00 00",
     "D0 00 00 FF FF 03 00 0B 00 59 C0 00 FF FF 03 00 19 06 00 00"},
    {"BatchReadShortOfData",
     {},
     "50 00 00 FF FF 03 00 0B 00 01 00 01 04 00 00 00 00 00 A8 0A",
     "D0 00 00 FF FF 03 00 0B 00 61 C0 00 FF FF 03 00 01 04 00 00"},
};

INSTANTIATE_TEST_SUITE_P(Table, PlcSimReplies, ::testing::ValuesIn(kReplyRows), RowName());

TEST(PlcSimLongestRead, Carries960Words) {
  RunningSim sim;
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  UdpProbe probe(sim.Port());
  const std::optional<Bytes> reply =
      probe.Ask(FromHex("50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 00 AF C0 03"));
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->size(), 11u + 2 * 960);
  const Bytes head(reply->begin(), reply->begin() + 19);
  // Length 2 + 1920 = 0x0782; R0..R3 hold 100, 200, 300, 400.
  EXPECT_EQ(ToHex(head), Normalized("D0 00 00 FF FF 03 00 82 07 00 00 64 00 C8 00 2C 01 90 01"));
}

// Every device code reads up to the end of its memory and no further.
struct AreaRow {
  const char* symbol;
  std::uint8_t code;
  std::uint32_t points;
  bool bitDevice;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const AreaRow& row, std::ostream* os) {
  *os << row.symbol;
}

class PlcSimDeviceAreas : public ::testing::TestWithParam<AreaRow> {};

Bytes ReadOneWord(std::uint32_t head, std::uint8_t code) {
  Bytes request = FromHex("50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00");
  request.push_back(static_cast<std::uint8_t>(head & 0xFF));
  request.push_back(static_cast<std::uint8_t>((head >> 8) & 0xFF));
  request.push_back(static_cast<std::uint8_t>(head >> 16));
  request.push_back(code);
  request.push_back(1);
  request.push_back(0);
  return request;
}

TEST_P(PlcSimDeviceAreas, LastWordReadsAndOneFurtherIsBeyondRange) {
  const AreaRow& row = GetParam();
  RunningSim sim;
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  UdpProbe probe(sim.Port());
  const std::uint32_t lastHead = row.points - (row.bitDevice ? 16 : 1);
  const std::optional<Bytes> last = probe.Ask(ReadOneWord(lastHead, row.code));
  ASSERT_TRUE(last);
  EXPECT_EQ(ToHex(Bytes(last->begin(), last->begin() + 11)),
            Normalized("D0 00 00 FF FF 03 00 04 00 00 00"));
  const std::optional<Bytes> beyond = probe.Ask(ReadOneWord(lastHead + 1, row.code));
  ASSERT_TRUE(beyond);
  EXPECT_EQ(ToHex(Bytes(beyond->begin(), beyond->begin() + 11)),
            Normalized("D0 00 00 FF FF 03 00 0B 00 56 C0"));
}

const AreaRow kAreaRows[] = {
    {"SM", 0x91, 2048, true},   {"SD", 0xA9, 2048, false}, {"X", 0x9C, 8192, true},
    {"Y", 0x9D, 8192, true},    {"M", 0x90, 8192, true},   {"L", 0x92, 8192, true},
    {"F", 0x93, 2048, true},    {"V", 0x94, 2048, true},   {"B", 0xA0, 8192, true},
    {"D", 0xA8, 12288, false},  {"W", 0xB4, 8192, false},  {"TS", 0xC1, 2048, true},
    {"TC", 0xC0, 2048, true},   {"TN", 0xC2, 2048, false}, {"SS", 0xC7, 16, true},
    {"SC", 0xC6, 16, true},     {"SN", 0xC8, 16, false},   {"CS", 0xC4, 1024, true},
    {"CC", 0xC3, 1024, true},   {"CN", 0xC5, 1024, false}, {"SB", 0xA1, 2048, true},
    {"SW", 0xB5, 2048, false},  {"S", 0x98, 8192, true},   {"DX", 0xA2, 8192, true},
    {"DY", 0xA3, 8192, true},   {"Z", 0xCC, 20, false},    {"R", 0xAF, 32768, false},
    {"ZR", 0xB0, 65536, false},
};

INSTANTIATE_TEST_SUITE_P(All28, PlcSimDeviceAreas, ::testing::ValuesIn(kAreaRows),
                         [](const auto& row) { return std::string(row.param.symbol); });

}  // namespace
}  // namespace plcsim_test
