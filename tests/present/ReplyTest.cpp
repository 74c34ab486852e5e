#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Reply.h"
#include "runtime/Texts.h"
#include "tests/support/RowName.h"

namespace telvaro {
namespace {

using testing_support::PrintTo;
using testing_support::RowName;
using enum StatusKind;

// A 3E reply: subheader D0 00, route, length, end code, words.
std::vector<std::uint8_t> Frame(unsigned length, unsigned endCode, std::vector<std::uint8_t> data) {
  std::vector<std::uint8_t> frame = {0xD0, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00};
  frame.push_back(length & 0xFF);
  frame.push_back(length >> 8);
  frame.push_back(endCode & 0xFF);
  frame.push_back(endCode >> 8);
  frame.insert(frame.end(), data.begin(), data.end());
  return frame;
}

struct ReplyCase {
  const char* name;
  std::vector<std::uint8_t> datagram;
  int n;  // the count the transport reported
  StatusKind kind;
  const char* text;  // what the status line shows
  int words;
};

class CheckReplyOutcome : public testing::TestWithParam<ReplyCase> {};

// The check says what is wrong; the status line words it.
TEST_P(CheckReplyOutcome, GivesTheOutcomeAndText) {
  const auto& row = GetParam();
  // Zero past the datagram, as before any longer one: bytes 9 and 10 of a short
  // frame then read as a success code, which must not make it Good.
  ReceiveBuffer buffer{};
  std::copy(row.datagram.begin(), row.datagram.end(), buffer.begin());
  ValueArray values;
  values.fill(7);
  const ReplyOutcome outcome = CheckReply(row.n, buffer, values);
  EXPECT_EQ(outcome.status.kind, row.kind);
  EXPECT_EQ(outcome.Good(), row.kind == kClear);
  EXPECT_EQ(StatusText(outcome.status), row.text);
  if (outcome.Good()) {
    EXPECT_EQ(outcome.words, row.words);
  } else {
    EXPECT_EQ(values[0], 7) << "an error must leave the values alone";
  }
}

std::vector<std::uint8_t> Words(int count) {
  return std::vector<std::uint8_t>(2 * count, 0x01);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, CheckReplyOutcome,
    testing::Values(
        ReplyCase{"Empty", {}, 0, kTooShort, "Error: Frame too shot. 0 bytes.", 0},
        ReplyCase{"FailedRead", {}, -1, kTooShort, "Error: Frame too shot. -1 bytes.", 0},
        ReplyCase{"FiveBytes",
                  {0xD0, 0, 0, 0xFF, 0xFF},
                  5,
                  kTooShort,
                  "Error: Frame too shot. 5 bytes.",
                  0},
        ReplyCase{"EightBytes",
                  {0xD0, 0, 0, 0xFF, 0xFF, 3, 0, 0},
                  8,
                  kTooShort,
                  "Error: Frame too shot. 8 bytes.",
                  0},
        // Nine and ten bytes carry no whole end code, even with a matching length field.
        ReplyCase{"NineBytesLengthMatches",
                  {0xD0, 0, 0, 0xFF, 0xFF, 3, 0, 0, 0},
                  9,
                  kTooShort,
                  "Error: Frame too shot. 9 bytes.",
                  0},
        ReplyCase{"TenBytesLengthMatches",
                  {0xD0, 0, 0, 0xFF, 0xFF, 3, 0, 1, 0, 0},
                  10,
                  kTooShort,
                  "Error: Frame too shot. 10 bytes.",
                  0},
        ReplyCase{"LengthMatches", Frame(22, 0, Words(10)), 31, kClear, "", 10},
        ReplyCase{"LengthUnmatch", Frame(20, 0, Words(10)), 31, kLengthUnmatch,
                  "Error: Length Unmatch", 0},
        ReplyCase{"LengthFieldHighByte", Frame(22 + 256, 0, Words(10)), 31, kLengthUnmatch,
                  "Error: Length Unmatch", 0},
        ReplyCase{"EndCodeC059", Frame(11, 0xC059, std::vector<std::uint8_t>(9)), 20, kErrorEndCode,
                  "Error: C059H See QJ71E71-100 manual.", 0},
        ReplyCase{"EndCode0055", Frame(2, 0x0055, {}), 11, kErrorEndCode,
                  "Error: 0055H See QJ71E71-100 manual.", 0},
        ReplyCase{"NoWords", Frame(2, 0, {}), 11, kClear, "", 0},
        ReplyCase{"OddTrailingByteIgnored", Frame(3, 0, {0x05}), 12, kClear, "", 0},
        ReplyCase{"OneWordAndOddByte", Frame(5, 0, {0x05, 0x00, 0x09}), 14, kClear, "", 1},
        ReplyCase{"LargestDatagram", Frame(2039, 0, Words(1018)), 2048, kClear, "", 1018},
        // Never read into the buffer: its bytes there are an earlier datagram's.
        ReplyCase{"PastTheBuffer", Frame(8193 - 9, 0, {}), 8193, kLengthUnmatch,
                  "Error: Length Unmatch", 0}),
    RowName());

TEST(CheckReply, DecodesSignedLittleEndianWordsAndKeepsOlderEntries) {
  ReceiveBuffer buffer{};
  const auto frame = Frame(8, 0, {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80});
  std::copy(frame.begin(), frame.end(), buffer.begin());
  ValueArray values{};
  values[3] = 42;
  const ReplyOutcome outcome = CheckReply(static_cast<int>(frame.size()), buffer, values);
  ASSERT_TRUE(outcome.Good());
  EXPECT_EQ(outcome.words, 3);
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(values[1], -1);
  EXPECT_EQ(values[2], -32768);
  EXPECT_EQ(values[3], 42);
}

TEST(CheckReply, NeverStoresMoreWordsThanTheValueArrayHolds) {
  // No transport reports this much, but a count this large must not overrun anything.
  ReceiveBuffer buffer{};
  const int n = static_cast<int>(kReceiveBufferSize);
  buffer[7] = static_cast<std::uint8_t>((n - 9) & 0xFF);
  buffer[8] = static_cast<std::uint8_t>((n - 9) >> 8);
  ValueArray values{};
  const ReplyOutcome outcome = CheckReply(n, buffer, values);
  ASSERT_TRUE(outcome.Good());
  EXPECT_EQ(outcome.words, static_cast<int>(kValueArraySize));
}

}  // namespace
}  // namespace telvaro
