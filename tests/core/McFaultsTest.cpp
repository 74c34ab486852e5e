#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mc/McCodec.h"
#include "tests/core/McTestBytes.h"

namespace telvaro::mc {
namespace {

using testing_bytes::Shown;
using testing_bytes::Wire;

Address At(Series series, const char* text) {
  return ParseAddress(series, text).address;
}

Link LinkOf(Series series, Frame frame, Code code = Code::kBinary) {
  Link link;
  link.series = series;
  link.frame = frame;
  link.code = code;
  return link;
}

struct RefusalRow {
  const char* name;
  Link link;
  Read read;
  Refusal refusal;
  std::uint32_t limit;
};

void PrintTo(const RefusalRow& row, std::ostream* os) {
  *os << row.name;
}

class Refusals : public testing::TestWithParam<RefusalRow> {};

TEST_P(Refusals, NothingIsSentAndTheLimitIsNamed) {
  const RefusalRow& row = GetParam();
  const Built built = BuildRequest(row.link, row.read);
  EXPECT_EQ(built.refusal, row.refusal);
  EXPECT_EQ(built.limit, row.limit);
  EXPECT_TRUE(built.bytes.empty());
}

std::vector<Address> Many(Series series, const char* symbol, std::size_t count) {
  std::vector<Address> out;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back({DeviceBySymbol(series, symbol), static_cast<std::uint32_t>(i)});
  }
  return out;
}

std::vector<Block> Blocks(Series series, const char* symbol, std::size_t count,
                          std::uint16_t points) {
  std::vector<Block> out;
  for (const Address& a : Many(series, symbol, count)) out.push_back({a, points});
  return out;
}

constexpr Series Q = Series::kQ;
constexpr Series R = Series::kIqR;
constexpr Series F = Series::kIqF;
constexpr Series FX3 = Series::kFx3;

const RefusalRow kRefusals[] = {
    {"QWordsPast960", LinkOf(Q, Frame::k3E), BatchWords(At(Q, "D0"), 961), Refusal::kTooManyPoints,
     960},
    {"QBitsPast7168", LinkOf(Q, Frame::k3E), BatchBits(At(Q, "M0"), 7169), Refusal::kTooManyPoints,
     7168},
    {"QAsciiBitsPast3584", LinkOf(Q, Frame::k3E, Code::kAscii), BatchBits(At(Q, "M0"), 3585),
     Refusal::kTooManyPoints, 3584},
    {"IqFAsciiWordsPast480", LinkOf(F, Frame::k3E, Code::kAscii), BatchWords(At(F, "D0"), 481),
     Refusal::kTooManyPoints, 480},
    {"QRandomPast192", LinkOf(Q, Frame::k4E), RandomRead(Many(Q, "D", 100), Many(Q, "W", 93)),
     Refusal::kTooManyPoints, 192},
    {"IqRRandomPast96", LinkOf(R, Frame::k3E), RandomRead(Many(R, "D", 97), {}),
     Refusal::kTooManyPoints, 96},
    {"QBlocksPast120", LinkOf(Q, Frame::k3E), BlockRead(Blocks(Q, "D", 121, 1), {}),
     Refusal::kTooManyBlocks, 120},
    {"QBlockPointsPast960", LinkOf(Q, Frame::k3E),
     BlockRead(Blocks(Q, "D", 2, 480), Blocks(Q, "M", 1, 1)), Refusal::kTooManyPoints, 960},
    {"Fx3WordsPast64", LinkOf(FX3, Frame::k1E), BatchWords(At(FX3, "D0"), 65),
     Refusal::kTooManyPoints, 64},
    {"Fx3BitDeviceWordsPast32", LinkOf(FX3, Frame::k1E), BatchWords(At(FX3, "M0"), 33),
     Refusal::kTooManyPoints, 32},
    {"Fx3BitsPast256", LinkOf(FX3, Frame::k1E), BatchBits(At(FX3, "M0"), 257),
     Refusal::kTooManyPoints, 256},
    {"ZeroPoints", LinkOf(Q, Frame::k3E), BatchWords(At(Q, "D0"), 0), Refusal::kNoPoints, 0},
    {"EmptyRandom", LinkOf(Q, Frame::k3E), RandomRead({}, {}), Refusal::kNoPoints, 0},
    {"PastTheLastD", LinkOf(Q, Frame::k3E), BatchWords(At(Q, "D12280"), 9), Refusal::kPastRange, 0},
    {"BitDeviceWordsPastTheLast", LinkOf(Q, Frame::k3E), BatchWords(At(Q, "X1FF0"), 2),
     Refusal::kPastRange, 0},
    {"BitsOfAWordDevice", LinkOf(Q, Frame::k3E), BatchBits(At(Q, "D0"), 1), Refusal::kNotBitDevice,
     0},
    {"WordBlockOfABitDevice", LinkOf(Q, Frame::k3E), BlockRead(Blocks(Q, "M", 1, 1), {}),
     Refusal::kNotWordDevice, 0},
    {"1EOnIqR", LinkOf(R, Frame::k1E), BatchWords(At(R, "D0"), 1), Refusal::kFrameNotSpoken, 0},
    {"3EOnFx3", LinkOf(FX3, Frame::k3E), BatchWords(At(FX3, "D0"), 1), Refusal::kFrameNotSpoken, 0},
    {"RandomOn1E", LinkOf(FX3, Frame::k1E), RandomRead(Many(FX3, "D", 1), {}),
     Refusal::kCommandNotInFrame, 0},
    {"IqRDeviceOnQ", LinkOf(Q, Frame::k3E), BatchWords(At(R, "LZ0"), 1), Refusal::kNoDevice, 0},
    {"Fx3BitHeadOffSixteen", LinkOf(FX3, Frame::k1E), BatchWords(At(FX3, "M8"), 1),
     Refusal::kHeadNotOnSixteen, 0},
    {"Fx3OddWideCounters", LinkOf(FX3, Frame::k1E), BatchWords(At(FX3, "CN200"), 3),
     Refusal::kOddCounterPoints, 0},
};

INSTANTIATE_TEST_SUITE_P(Limits, Refusals, testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

// Right at each limit the request goes out.
TEST(Refusals, EachLimitItselfIsSent) {
  EXPECT_TRUE(BuildRequest(LinkOf(Q, Frame::k3E), BatchWords(At(Q, "D0"), 960)).Good());
  EXPECT_TRUE(BuildRequest(LinkOf(Q, Frame::k3E), BatchBits(At(Q, "M0"), 7168)).Good());
  EXPECT_TRUE(BuildRequest(LinkOf(Q, Frame::k3E), RandomRead(Many(Q, "D", 192), {})).Good());
  EXPECT_TRUE(BuildRequest(LinkOf(Q, Frame::k3E), BlockRead(Blocks(Q, "D", 120, 8), {})).Good());
  EXPECT_TRUE(BuildRequest(LinkOf(FX3, Frame::k1E), BatchBits(At(FX3, "M0"), 256)).Good());
  EXPECT_TRUE(BuildRequest(LinkOf(FX3, Frame::k1E), BatchWords(At(FX3, "D0"), 64)).Good());
}

// What a module answers to a request it cannot serve, or silence.
struct AnswerRow {
  const char* name;
  Series series;
  Code code;
  const char* request;
  bool answered;
  std::uint16_t endCode;
  std::uint8_t abnormal;
};

void PrintTo(const AnswerRow& row, std::ostream* os) {
  *os << row.name;
}

class ModuleAnswers : public testing::TestWithParam<AnswerRow> {};

TEST_P(ModuleAnswers, WithTheEndCodeARealModuleGives) {
  const AnswerRow& row = GetParam();
  const auto incoming = ParseRequest(row.series, row.code, Wire(row.request));
  ASSERT_EQ(incoming.has_value(), row.answered);
  if (!incoming) return;
  EXPECT_EQ(incoming->endCode, row.endCode) << std::hex << incoming->endCode;
  EXPECT_EQ(incoming->abnormal, row.abnormal);
}

constexpr Code BIN = Code::kBinary;
constexpr Code ASC = Code::kAscii;

const AnswerRow kAnswers[] = {
    {"NotASubheader", Q, BIN, "51 00 00 FF FF 03 00 0C 00 10 00 01 04 00 00 00 00 00 A8 01 00",
     false, 0, 0},
    {"LengthDoesNotMatch", Q, BIN, "50 00 00 FF FF 03 00 0D 00 10 00 01 04 00 00 00 00 00 A8 01 00",
     false, 0, 0},
    {"ShorterThanAHeader", Q, BIN, "50 00 00 FF FF 03", false, 0, 0},
    {"NoSubcommand", Q, BIN, "50 00 00 FF FF 03 00 05 00 01 00 01 04 00", false, 0, 0},
    {"WriteCommand", Q, BIN, "50 00 00 FF FF 03 00 0C 00 10 00 01 14 00 00 00 00 00 A8 01 00", true,
     0xC059, 0},
    {"IqRSubcommandOnQ", Q, BIN,
     "50 00 00 FF FF 03 00 0E 00 10 00 01 04 02 00 00 00 00 00 A8 00 01 00", true, 0xC059, 0},
    {"QSubcommandOnIqR", R, BIN, "50 00 00 FF FF 03 00 0C 00 10 00 01 04 00 00 00 00 00 A8 01 00",
     true, 0xC059, 0},
    {"UnknownDeviceCode", Q, BIN, "50 00 00 FF FF 03 00 0C 00 10 00 01 04 00 00 00 00 00 77 01 00",
     true, 0xC05B, 0},
    {"ZeroPoints", Q, BIN, "50 00 00 FF FF 03 00 0C 00 10 00 01 04 00 00 00 00 00 A8 00 00", true,
     0xC051, 0},
    {"Points961", Q, BIN, "50 00 00 FF FF 03 00 0C 00 10 00 01 04 00 00 00 00 00 A8 C1 03", true,
     0xC051, 0},
    {"PastTheLastD", Q, BIN, "50 00 00 FF FF 03 00 0C 00 10 00 01 04 00 00 FF 2F 00 A8 02 00", true,
     0xC056, 0},
    {"BitsOfD", Q, BIN, "50 00 00 FF FF 03 00 0C 00 10 00 01 04 01 00 00 00 00 A8 01 00", true,
     0xC05C, 0},
    {"BodyTooLong", Q, BIN, "50 00 00 FF FF 03 00 0D 00 10 00 01 04 00 00 00 00 00 A8 01 00 00",
     true, 0xC061, 0},
    {"BodyTooShort", Q, BIN, "50 00 00 FF FF 03 00 0B 00 10 00 01 04 00 00 00 00 00 A8 01", true,
     0xC061, 0},
    {"AsciiNotHex", Q, ASC, "'500000FF03FF000018001004010000D*00010G0001'", true, 0xC050, 0},
    {"AsciiLowerCaseHex", Q, ASC, "'500000FF03FF000018001004010000X*0001f00001'", true, 0, 0},
    {"1EAsciiLowerCase", FX3, ASC, "'01ff000a4d20000000100100'", true, 0, 0},
    {"AsciiLeadingSpacesAreZeros", Q, ASC, "'500000FF03FF000018001004010000D*   1000001'", true, 0,
     0},
    {"AsciiOctalDigitPastSeven", F, ASC, "'500000FF03FF000018001004010000X*0000180001'", true,
     0xC050, 0},
    {"BinaryOnAnAsciiPort", Q, ASC,
     "50 00 00 FF FF 03 00 0C 00 10 00 01 04 00 00 00 00 00 A8 01 00", false, 0, 0},
    {"1EUnknownCommand", FX3, BIN, "03 FF 0A 00 00 00 00 00 20 44 01 00", true, 0x50, 0},
    {"1EUnknownDevice", FX3, BIN, "01 FF 0A 00 00 00 00 00 20 57 01 00", true, 0x56, 0},
    {"1EWords65", FX3, BIN, "01 FF 0A 00 00 00 00 00 20 44 41 00", true, 0x57, 0},
    {"1EPastTheLastD", FX3, BIN, "01 FF 0A 00 3F 21 00 00 20 44 02 00", true, 0x57, 0},
    {"1EHeadOutsideRange", FX3, BIN, "01 FF 0A 00 40 21 00 00 20 44 01 00", true, 0x58, 0},
    {"1EBitsOfD", FX3, BIN, "00 FF 0A 00 00 00 00 00 20 44 01 00", true, 0x58, 0},
    {"1EBitHeadOffSixteen", FX3, BIN, "01 FF 0A 00 08 00 00 00 20 4D 01 00", true, 0x58, 0},
    {"1EShort", FX3, BIN, "01 FF 0A 00 00 00 00 00 20 44 01", true, 0x57, 0},
    {"1EOtherPcNumber", FX3, BIN, "01 01 0A 00 00 00 00 00 20 44 01 00", true, 0x5B, 0x10},
    {"1EAsciiNotHex", FX3, ASC, "'01FF000A4420000000G40100'", true, 0x54, 0},
};

INSTANTIATE_TEST_SUITE_P(EndCodes, ModuleAnswers, testing::ValuesIn(kAnswers),
                         [](const auto& row) { return std::string(row.param.name); });

// The error replies carry the request's route, command and subcommand (3E, 4E), or the
// completion code and after 5B the abnormal code (1E); the client reads the code back.
TEST(ErrorReplies, CarryTheCodeBothWays) {
  struct Row {
    Link link;
    Read read;
    std::uint16_t serial;
    std::uint16_t code;
    std::uint8_t abnormal;
    const char* reply;
  };
  const Row rows[] = {
      {LinkOf(Q, Frame::k3E), BatchWords(At(Q, "D0"), 1), 0, 0xC051, 0,
       "D0 00 00 FF FF 03 00 0B 00 51 C0 00 FF FF 03 00 01 04 00 00"},
      {LinkOf(Q, Frame::k4E, ASC), BatchWords(At(Q, "D0"), 1), 0x00AB, 0xC059, 0,
       "'D40000AB000000FF03FF000016C05900FF03FF0004010000'"},
      {LinkOf(FX3, Frame::k1E), BatchWords(At(FX3, "D0"), 1), 0, 0x56, 0, "81 56"},
      {LinkOf(FX3, Frame::k1E, ASC), BatchBits(At(FX3, "M0"), 1), 0, 0x5B, 0x10, "'805B1000'"},
  };
  for (const Row& row : rows) {
    const Built built = BuildRequest(row.link, row.read, row.serial);
    const auto incoming = ParseRequest(row.link.series, row.link.code, built.bytes);
    ASSERT_TRUE(incoming.has_value());
    const Bytes reply = BuildErrorReply(*incoming, row.code, row.abnormal);
    EXPECT_EQ(Shown(reply), Shown(Wire(row.reply)));
    const Reply decoded = DecodeReply(row.link, row.read, reply, row.serial);
    EXPECT_EQ(decoded.kind, ReplyKind::kEndCode);
    EXPECT_EQ(decoded.endCode, row.code);
    EXPECT_EQ(decoded.abnormal, row.abnormal);
  }
}

// A reply that is not the answer to this request is never taken for it.
struct NotTheAnswerRow {
  const char* name;
  Link link;
  std::uint16_t serial;
  const char* reply;
  ReplyKind kind;
  Malformed malformed;
};

void PrintTo(const NotTheAnswerRow& row, std::ostream* os) {
  *os << row.name;
}

class NotTheAnswer : public testing::TestWithParam<NotTheAnswerRow> {};

TEST_P(NotTheAnswer, IsStrayOrMalformed) {
  const NotTheAnswerRow& row = GetParam();
  const Read read = BatchWords(DeviceBySymbol(row.link.series, "D") == nullptr
                                   ? Address{}
                                   : Address{DeviceBySymbol(row.link.series, "D"), 0},
                               2);
  const Reply reply = DecodeReply(row.link, read, Wire(row.reply), row.serial);
  EXPECT_EQ(reply.kind, row.kind);
  EXPECT_EQ(reply.malformed, row.malformed);
  EXPECT_TRUE(reply.values.empty());
}

const NotTheAnswerRow kNotTheAnswer[] = {
    {"4EAnotherSerial", LinkOf(Q, Frame::k4E), 7,
     "D4 00 06 00 00 00 00 FF FF 03 00 06 00 00 00 01 00 02 00", ReplyKind::kStray,
     Malformed::kNone},
    {"4EAsciiAnotherSerial", LinkOf(Q, Frame::k4E, ASC), 7,
     "'D4000008000000FF03FF00000C000000010002'", ReplyKind::kStray, Malformed::kNone},
    {"AnotherStation", LinkOf(Q, Frame::k3E), 0, "D0 00 00 FF FF 03 01 06 00 00 00 01 00 02 00",
     ReplyKind::kStray, Malformed::kNone},
    {"3EReplyOn4E", LinkOf(Q, Frame::k4E), 0, "D0 00 00 FF FF 03 00 06 00 00 00 01 00 02 00",
     ReplyKind::kMalformed, Malformed::kSubheader},
    {"ARequest", LinkOf(Q, Frame::k3E), 0, "50 00 00 FF FF 03 00 06 00 00 00 01 00 02 00",
     ReplyKind::kMalformed, Malformed::kSubheader},
    {"TooShort", LinkOf(Q, Frame::k3E), 0, "D0 00 00 FF FF 03 00 02 00 00", ReplyKind::kMalformed,
     Malformed::kTooShort},
    {"LengthTooLong", LinkOf(Q, Frame::k3E), 0, "D0 00 00 FF FF 03 00 07 00 00 00 01 00 02 00",
     ReplyKind::kMalformed, Malformed::kLength},
    {"FewerWords", LinkOf(Q, Frame::k3E), 0, "D0 00 00 FF FF 03 00 04 00 00 00 01 00",
     ReplyKind::kMalformed, Malformed::kDataSize},
    {"MoreWords", LinkOf(Q, Frame::k3E), 0, "D0 00 00 FF FF 03 00 08 00 00 00 01 00 02 00 03 00",
     ReplyKind::kMalformed, Malformed::kDataSize},
    {"AsciiNotHexData", LinkOf(Q, Frame::k3E, ASC), 0, "'D00000FF03FF00000C00000001000Z'",
     ReplyKind::kMalformed, Malformed::kNotHex},
    {"AsciiSpaceInEndCode", LinkOf(Q, Frame::k3E, ASC), 0, "'D00000FF03FF00000C 00000010002'",
     ReplyKind::kMalformed, Malformed::kNotHex},
    {"1EAnotherCommandsReply", LinkOf(FX3, Frame::k1E), 0, "80 00 11", ReplyKind::kMalformed,
     Malformed::kSubheader},
    {"1EFewerWords", LinkOf(FX3, Frame::k1E), 0, "81 00 01 00", ReplyKind::kMalformed,
     Malformed::kDataSize},
    {"1EErrorWithData", LinkOf(FX3, Frame::k1E), 0, "81 56 00 00", ReplyKind::kMalformed,
     Malformed::kLength},
};

INSTANTIATE_TEST_SUITE_P(Replies, NotTheAnswer, testing::ValuesIn(kNotTheAnswer),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(EndCodeTable, GivesEachCodeItsMeaningPerFrame) {
  EXPECT_EQ(MeaningOf(Frame::k3E, 0xC051), EndMeaning::kPointsOutOfRange);
  EXPECT_EQ(MeaningOf(Frame::k4E, 0xC056), EndMeaning::kBeyondLastDevice);
  EXPECT_EQ(MeaningOf(Frame::k3E, 0xC059), EndMeaning::kCommandUnknown);
  EXPECT_EQ(MeaningOf(Frame::k3E, 0xC05C), EndMeaning::kRequestContent);
  EXPECT_EQ(MeaningOf(Frame::k3E, 0xC061), EndMeaning::kRequestLength);
  EXPECT_EQ(MeaningOf(Frame::k3E, 0x4031), EndMeaning::kCpuDeviceRange);
  EXPECT_EQ(MeaningOf(Frame::k1E, 0x56), EndMeaning::kDeviceDesignation);
  EXPECT_EQ(MeaningOf(Frame::k1E, 0x5B), EndMeaning::kPlcCannotProcess);
  // A 1E completion code is not a 3E end code.
  EXPECT_EQ(MeaningOf(Frame::k3E, 0x56), EndMeaning::kUnknown);
  EXPECT_EQ(MeaningOf(Frame::k1E, 0xC051), EndMeaning::kUnknown);
}

}  // namespace
}  // namespace telvaro::mc
