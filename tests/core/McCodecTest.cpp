#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Request.h"
#include "core/mc/McCodec.h"
#include "tests/core/McTestBytes.h"

namespace telvaro::mc {
namespace {

using testing_bytes::Shown;
using testing_bytes::Wire;

Address At(Series series, const char* text) {
  const ParsedAddress parsed = ParseAddress(series, text);
  EXPECT_TRUE(parsed.Good()) << text;
  return parsed.address;
}

Link LinkOf(Series series, Frame frame, Code code) {
  Link link;
  link.series = series;
  link.frame = frame;
  link.code = code;
  if (frame == Frame::k1E) link.timer = 0x000A;
  return link;
}

// One exchange: the request a client builds, the reply a module builds for `values`, both
// read back by the other side.
struct ExchangeRow {
  const char* name;
  Link link;
  Read read;
  std::uint16_t serial;
  const char* request;
  const char* reply;
  std::vector<std::uint16_t> values;
};

void PrintTo(const ExchangeRow& row, std::ostream* os) {
  *os << row.name;
}

class Exchange : public testing::TestWithParam<ExchangeRow> {};

TEST_P(Exchange, ClientBuildsTheManualsBytes) {
  const ExchangeRow& row = GetParam();
  const Built built = BuildRequest(row.link, row.read, row.serial);
  ASSERT_TRUE(built.Good()) << static_cast<int>(built.refusal);
  EXPECT_EQ(Shown(built.bytes), Shown(Wire(row.request)));
}

TEST_P(Exchange, ModuleReadsTheRequestAndAnswersTheManualsBytes) {
  const ExchangeRow& row = GetParam();
  const auto incoming = ParseRequest(row.link.series, row.link.code, Wire(row.request));
  ASSERT_TRUE(incoming.has_value());
  EXPECT_EQ(incoming->endCode, 0) << std::hex << incoming->endCode;
  EXPECT_EQ(incoming->frame, row.link.frame);
  EXPECT_EQ(incoming->serial, row.serial);
  EXPECT_EQ(incoming->read.command, row.read.command);
  ASSERT_EQ(incoming->read.blocks.size(), row.read.blocks.size());
  for (std::size_t i = 0; i < row.read.blocks.size(); ++i) {
    EXPECT_EQ(incoming->read.blocks[i].head, row.read.blocks[i].head);
    EXPECT_EQ(incoming->read.blocks[i].points, row.read.blocks[i].points);
  }
  EXPECT_EQ(incoming->read.words, row.read.words);
  EXPECT_EQ(incoming->read.doubleWords, row.read.doubleWords);
  EXPECT_EQ(Shown(BuildReply(*incoming, row.values)), Shown(Wire(row.reply)));
}

TEST_P(Exchange, ClientDecodesTheReplysValues) {
  const ExchangeRow& row = GetParam();
  ASSERT_EQ(ValueCount(row.read), row.values.size());
  const Reply reply = DecodeReply(row.link, row.read, Wire(row.reply), row.serial);
  ASSERT_EQ(reply.kind, ReplyKind::kGood) << static_cast<int>(reply.malformed);
  EXPECT_EQ(reply.values, row.values);
}

constexpr Series Q = Series::kQ;
constexpr Series R = Series::kIqR;
constexpr Series F = Series::kIqF;
constexpr Series FX3 = Series::kFx3;
constexpr Frame E3 = Frame::k3E;
constexpr Frame E4 = Frame::k4E;
constexpr Frame E1 = Frame::k1E;
constexpr Code BIN = Code::kBinary;
constexpr Code ASC = Code::kAscii;

const ExchangeRow kExchanges[] = {
    // The reference manual's batch read of M100 to M131 as two words.
    {"Q3EBinaryWordsOfBitDevice",
     LinkOf(Q, E3, BIN),
     BatchWords(At(Q, "M100"), 2),
     0,
     "50 00 00 FF FF 03 00 0C 00 10 00 01 04 00 00 64 00 00 90 02 00",
     "D0 00 00 FF FF 03 00 06 00 00 00 34 12 02 00",
     {0x1234, 0x0002}},
    {"Q3EAsciiWordsOfBitDevice",
     LinkOf(Q, E3, ASC),
     BatchWords(At(Q, "M100"), 2),
     0,
     "'500000FF03FF000018001004010000M*0001000002'",
     "'D00000FF03FF00000C000012340002'",
     {0x1234, 0x0002}},
    {"Q3EBinaryWordsOfD",
     LinkOf(Q, E3, BIN),
     BatchWords(At(Q, "D100"), 3),
     0,
     "50 00 00 FF FF 03 00 0C 00 10 00 01 04 00 00 64 00 00 A8 03 00",
     "D0 00 00 FF FF 03 00 08 00 00 00 D2 04 FF FF 00 80",
     {1234, 0xFFFF, 0x8000}},
    {"Q3EBinaryHexNumberedX",
     LinkOf(Q, E3, BIN),
     BatchWords(At(Q, "X1F0"), 1),
     0,
     "50 00 00 FF FF 03 00 0C 00 10 00 01 04 00 00 F0 01 00 9C 01 00",
     "D0 00 00 FF FF 03 00 04 00 00 00 A5 00",
     {0x00A5}},
    {"Q3EAsciiHexNumberedX",
     LinkOf(Q, E3, ASC),
     BatchWords(At(Q, "X1F0"), 1),
     0,
     "'500000FF03FF000018001004010000X*0001F00001'",
     "'D00000FF03FF000008000000A5'",
     {0x00A5}},
    {"Q3EBinaryZRPastSixteenBits",
     LinkOf(Q, E3, BIN),
     BatchWords(At(Q, "ZR65535"), 1),
     0,
     "50 00 00 FF FF 03 00 0C 00 10 00 01 04 00 00 FF FF 00 B0 01 00",
     "D0 00 00 FF FF 03 00 04 00 00 00 FF 7F",
     {0x7FFF}},
    // The manual's bit units read: each point a nibble, the first in the high one.
    {"Q3EBinaryBits",
     LinkOf(Q, E3, BIN),
     BatchBits(At(Q, "M100"), 8),
     0,
     "50 00 00 FF FF 03 00 0C 00 10 00 01 04 01 00 64 00 00 90 08 00",
     "D0 00 00 FF FF 03 00 06 00 00 00 00 01 00 11",
     {0, 0, 0, 1, 0, 0, 1, 1}},
    {"Q3EBinaryOddBits",
     LinkOf(Q, E3, BIN),
     BatchBits(At(Q, "Y10"), 3),
     0,
     "50 00 00 FF FF 03 00 0C 00 10 00 01 04 01 00 10 00 00 9D 03 00",
     "D0 00 00 FF FF 03 00 04 00 00 00 11 10",
     {1, 1, 1}},
    {"Q3EAsciiBits",
     LinkOf(Q, E3, ASC),
     BatchBits(At(Q, "M100"), 8),
     0,
     "'500000FF03FF000018001004010001M*0001000008'",
     "'D00000FF03FF00000C000000010011'",
     {0, 0, 0, 1, 0, 0, 1, 1}},
    // The manual's random read: D0, T0, M100, X20 as words, D1500, Y160, M1111 as double
    // words.
    {"Q3EAsciiRandom",
     LinkOf(Q, E3, ASC),
     RandomRead({At(Q, "D0"), At(Q, "TN0"), At(Q, "M100"), At(Q, "X20")},
                {At(Q, "D1500"), At(Q, "Y160"), At(Q, "M1111")}),
     0,
     "'500000FF03FF000048001004030000'"
     "'0403D*000000TN000000M*000100X*000020D*001500Y*000160M*001111'",
     "'D00000FF03FF00002C000019951202203004844C544F4EB9AF3DECCF5BBB70'",
     {0x1995, 0x1202, 0x2030, 0x0484, 0x4F4E, 0x4C54, 0x3DEC, 0xB9AF, 0xBB70, 0xCF5B}},
    {"Q3EBinaryRandom",
     LinkOf(Q, E3, BIN),
     RandomRead({At(Q, "D0"), At(Q, "TN0")}, {At(Q, "D1500")}),
     0,
     "50 00 00 FF FF 03 00 14 00 10 00 03 04 00 00 02 01 00 00 00 A8 00 00 00 C2 DC 05 00 A8",
     "D0 00 00 FF FF 03 00 0A 00 00 00 95 19 02 12 4E 4F 54 4C",
     {0x1995, 0x1202, 0x4F4E, 0x4C54}},
    {"Q3EBinaryBlocks",
     LinkOf(Q, E3, BIN),
     BlockRead({{At(Q, "D0"), 2}, {At(Q, "W100"), 1}}, {{At(Q, "M0"), 1}}),
     0,
     "50 00 00 FF FF 03 00 1A 00 10 00 06 04 00 00 02 01 00 00 00 A8 02 00 00 01 00 B4 01 00 00 "
     "00 00 90 01 00",
     "D0 00 00 FF FF 03 00 0A 00 00 00 01 00 02 00 03 00 04 00",
     {1, 2, 3, 4}},
    {"Q3EAsciiBlocks",
     LinkOf(Q, E3, ASC),
     BlockRead({{At(Q, "D0"), 1}}, {{At(Q, "M16"), 1}}),
     0,
     "'500000FF03FF000028001004060000'"
     "'0101D*0000000001M*0000160001'",
     "'D00000FF03FF00000C000000070080'",
     {0x0007, 0x0080}},
    // 4E: the serial number travels after the subheader, and comes back.
    {"Q4EBinary",
     LinkOf(Q, E4, BIN),
     BatchWords(At(Q, "D100"), 1),
     0x1234,
     "54 00 34 12 00 00 00 FF FF 03 00 0C 00 10 00 01 04 00 00 64 00 00 A8 01 00",
     "D4 00 34 12 00 00 00 FF FF 03 00 04 00 00 00 2A 00",
     {42}},
    {"Q4EAscii",
     LinkOf(Q, E4, ASC),
     BatchWords(At(Q, "D100"), 1),
     0x1234,
     "'54001234000000FF03FF000018001004010000D*0001000001'",
     "'D4001234000000FF03FF0000080000002A'",
     {42}},
    // iQ-R: 4-byte numbers, 2-byte codes; ASCII codes of 4 characters and numbers of 8 digits.
    {"IqR3EBinaryWords",
     LinkOf(R, E3, BIN),
     BatchWords(At(R, "D100"), 3),
     0,
     "50 00 00 FF FF 03 00 0E 00 10 00 01 04 02 00 64 00 00 00 A8 00 03 00",
     "D0 00 00 FF FF 03 00 08 00 00 00 01 00 02 00 03 00",
     {1, 2, 3}},
    {"IqR3EAsciiWords",
     LinkOf(R, E3, ASC),
     BatchWords(At(R, "D100"), 3),
     0,
     "'500000FF03FF00001C001004010002D***000001000003'",
     "'D00000FF03FF0000100000000100020003'",
     {1, 2, 3}},
    {"IqR3EBinaryLongIndex",
     LinkOf(R, E3, BIN),
     RandomRead({}, {At(R, "LZ2")}),
     0,
     "50 00 00 FF FF 03 00 0E 00 10 00 03 04 02 00 00 01 02 00 00 00 62 00",
     "D0 00 00 FF FF 03 00 06 00 00 00 78 56 34 12",
     {0x5678, 0x1234}},
    {"IqR3EBinaryLongTimer",
     LinkOf(R, E3, BIN),
     BatchWords(At(R, "LTN10"), 1),
     0,
     "50 00 00 FF FF 03 00 0E 00 10 00 01 04 02 00 0A 00 00 00 52 00 01 00",
     "D0 00 00 FF FF 03 00 0A 00 00 00 10 00 00 00 03 00 00 00",
     {0x10, 0, 3, 0}},
    {"IqR3EBinaryBits",
     LinkOf(R, E3, BIN),
     BatchBits(At(R, "LSTC3"), 2),
     0,
     "50 00 00 FF FF 03 00 0E 00 10 00 01 04 03 00 03 00 00 00 58 00 02 00",
     "D0 00 00 FF FF 03 00 03 00 00 00 01",
     {0, 1}},
    {"IqR4EAsciiRefreshRegister",
     LinkOf(R, E4, ASC),
     BatchWords(At(R, "RD5"), 1),
     7,
     "'54000007000000FF03FF00001C001004010002RD**000000050001'",
     "'D4000007000000FF03FF0000080000FFFF'",
     {0xFFFF}},
    // iQ-F: X and Y numbered in octal; binary carries the number's value.
    {"IqF3EBinaryOctalX",
     LinkOf(F, E3, BIN),
     BatchWords(At(F, "X20"), 1),
     0,
     "50 00 00 FF FF 03 00 0C 00 10 00 01 04 00 00 10 00 00 9C 01 00",
     "D0 00 00 FF FF 03 00 04 00 00 00 01 00",
     {1}},
    {"IqF3EAsciiOctalY",
     LinkOf(F, E3, ASC),
     BatchBits(At(F, "Y17"), 1),
     0,
     "'500000FF03FF000018001004010001Y*0000170001'",
     "'D00000FF03FF00000500001'",
     {1}},
    {"IqF4EBinaryD",
     LinkOf(F, E4, BIN),
     BatchWords(At(F, "D7999"), 1),
     0xFFFF,
     "54 00 FF FF 00 00 00 FF FF 03 00 0C 00 10 00 01 04 00 00 3F 1F 00 A8 01 00",
     "D4 00 FF FF 00 00 00 FF FF 03 00 04 00 00 00 CD AB",
     {0xABCD}},
    // FX3 over 1E: the FX3U-ENET-ADP manual's read of M100 to M107 in bit units.
    {"Fx31EBinaryBits",
     LinkOf(FX3, E1, BIN),
     BatchBits(At(FX3, "M100"), 8),
     0,
     "00 FF 0A 00 64 00 00 00 20 4D 08 00",
     "80 00 10 10 01 10",
     {1, 0, 1, 0, 0, 1, 1, 0}},
    {"Fx31EAsciiBits",
     LinkOf(FX3, E1, ASC),
     BatchBits(At(FX3, "M100"), 8),
     0,
     "'00FF000A4D20000000640800'",
     "'800010100110'",
     {1, 0, 1, 0, 0, 1, 1, 0}},
    {"Fx31EBinaryWords",
     LinkOf(FX3, E1, BIN),
     BatchWords(At(FX3, "D100"), 2),
     0,
     "01 FF 0A 00 64 00 00 00 20 44 02 00",
     "81 00 34 12 CD AB",
     {0x1234, 0xABCD}},
    {"Fx31EAsciiWords",
     LinkOf(FX3, E1, ASC),
     BatchWords(At(FX3, "D8000"), 2),
     0,
     "'01FF000A442000001F400200'",
     "'81001234ABCD'",
     {0x1234, 0xABCD}},
    {"Fx31EBinaryOctalX",
     LinkOf(FX3, E1, BIN),
     BatchWords(At(FX3, "X20"), 1),
     0,
     "01 FF 0A 00 10 00 00 00 20 58 01 00",
     "81 00 05 00",
     {5}},
    {"Fx31EBinary256Bits",
     LinkOf(FX3, E1, BIN),
     BatchBits(At(FX3, "M0"), 2),
     0,
     "00 FF 0A 00 00 00 00 00 20 4D 02 00",
     "80 00 01",
     {0, 1}},
};

INSTANTIATE_TEST_SUITE_P(Frames, Exchange, testing::ValuesIn(kExchanges),
                         [](const auto& row) { return std::string(row.param.name); });

// The desktop's 21 bytes are the codec's 3E binary, Q-family, word case with timer 1.
TEST(DesktopRequest, IsTheCodecsBatchReadOfWords) {
  struct Row {
    std::int32_t kind;
    const char* symbol;
    std::int32_t head;
    std::int32_t points;
  };
  const Row rows[] = {{9, "D", 100, 3},  {2, "X", 0x1F0, 1}, {27, "ZR", 65535, 1},
                      {0, "SM", 0, 128}, {25, "Z", 0, 20},   {21, "SW", 0x7F0, 16}};
  for (const Row& row : rows) {
    TMonitorSettings settings;
    settings.DeviceName = row.kind;
    settings.DeviceStart = row.head;
    settings.DeviceNum = row.points;
    SendBuffer desktop{};
    BuildBatchReadRequest(settings, desktop);
    Link link;
    link.timer = 0x0001;
    const Address head{DeviceBySymbol(Series::kQ, row.symbol),
                       static_cast<std::uint32_t>(row.head)};
    const Built built =
        BuildRequest(link, BatchWords(head, static_cast<std::uint16_t>(row.points)));
    ASSERT_TRUE(built.Good()) << row.symbol;
    EXPECT_EQ(Shown(built.bytes),
              Shown(std::vector<std::uint8_t>(desktop.begin(), desktop.begin() + kRequestLength)))
        << row.symbol;
  }
}

}  // namespace
}  // namespace telvaro::mc
