// The broker's stream as the framer cuts it: each row is the broker's bytes and the verdict,
// taken whole and taken a byte at a time, since TCP and TLS cut the stream anywhere.

#include <gtest/gtest.h>

#include <string>

#include "collector/BrokerFramer.h"
#include "tests/support/RowName.h"

namespace telvaro::collector {
namespace {

using testing_support::PrintTo;

// A small bound keeps the rows short; the collector's is 64 KiB.
constexpr std::size_t kLimit = 16;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (const int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

struct FramerRow {
  std::string name;
  std::string bytes;
  std::string verdict;  // empty: every byte may pass
  // The bytes that go on to the library: the whole packets before the one that brought the
  // verdict.
  std::size_t passed;
};

const std::string kUnasked = "the broker sent a message on ";
const std::string kUnaskedTail = ", and the collector subscribes to nothing";

const FramerRow kRows[] = {
    {"Connack", Bytes({0x20, 0x02, 0x00, 0x00}), "", 4},
    {"PubackThenPingresp", Bytes({0x40, 0x02, 0x00, 0x07, 0xd0, 0x00}), "", 6},
    // Bytes of a body that look like a PUBLISH's header are the body's.
    {"BodyThatLooksLikeAPublish", Bytes({0x20, 0x03, 0x00, 0x00, 0x30, 0xd0, 0x00}), "", 7},
    {"PacketAtTheBound", Bytes({0xd0, 0x10}) + std::string(16, 'x') + Bytes({0xd0, 0x00}), "", 20},
    {"PacketPastTheBound", Bytes({0x90, 0x11}),
     "the broker began a packet of 17 bytes, more than the 16 the collector takes", 0},
    {"HugeLength", Bytes({0x40, 0xff, 0xff, 0xff, 0x7f}),
     "the broker began a packet of 268435455 bytes, more than the 16 the collector takes", 0},
    // A message is named as one, however long.
    {"HugePublish", Bytes({0x30, 0xff, 0xff, 0xff, 0x7f, 0x00, 0x02, 'h', 'g'}),
     kUnasked + "hg" + kUnaskedTail, 0},
    {"LengthOfFiveBytes", Bytes({0x20, 0x80, 0x80, 0x80, 0x80, 0x01}),
     "the broker sent a packet length longer than MQTT's 4 bytes", 0},
    {"Qos0Publish", Bytes({0x30, 0x06, 0x00, 0x03, 'a', '/', 'b', 'x'}),
     kUnasked + "a/b" + kUnaskedTail, 0},
    {"Qos2PublishAfterConnack",
     Bytes({0x20, 0x02, 0x00, 0x00, 0x34, 0x08, 0x00, 0x04, 'f', '/', 'q', 'z', 0x00, 0x01}),
     kUnasked + "f/qz" + kUnaskedTail, 4},
    // Its control bytes would start a forged line of standard error.
    {"PublishWithANewlineInItsTopic", Bytes({0x30, 0x05, 0x00, 0x03, 'a', '\n', 'b'}),
     kUnasked + "a?b" + kUnaskedTail, 0},
    {"PublishTooShortForItsTopic", Bytes({0x30, 0x03, 0x00, 0x09, 'a'}),
     kUnasked + "?" + kUnaskedTail, 0},
    {"EmptyPublish", Bytes({0x30, 0x00}), kUnasked + "?" + kUnaskedTail, 0},
};

class BrokerFramerTest : public testing::TestWithParam<FramerRow> {};

TEST_P(BrokerFramerTest, PassesWhatTheCollectorExpectsAndNamesTheRest) {
  const FramerRow& row = GetParam();
  BrokerFramer whole(kLimit);
  EXPECT_EQ(whole.Take(row.bytes), row.verdict);
  EXPECT_EQ(whole.Passed(), row.passed);
  // The verdict stands, whatever comes after, and nothing more goes on.
  const std::string connack = Bytes({0x20, 0x02, 0x00, 0x00});
  EXPECT_EQ(whole.Take(connack), row.verdict);
  EXPECT_EQ(whole.Passed(), row.verdict.empty() ? connack.size() : 0u);

  BrokerFramer split(kLimit);
  std::string verdict;
  std::size_t passed = 0;
  for (const char byte : row.bytes) {
    verdict = split.Take(std::string(1, byte));
    passed += split.Passed();
  }
  EXPECT_EQ(verdict, row.verdict);
  // Cut up, the start of the packet that brings the verdict goes on before it is known; the
  // library never has all of it.
  if (row.verdict.empty()) {
    EXPECT_EQ(passed, row.bytes.size());
  } else {
    EXPECT_GE(passed, row.passed);
    EXPECT_LT(passed, row.bytes.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, BrokerFramerTest, testing::ValuesIn(kRows),
                         testing_support::RowName());

}  // namespace
}  // namespace telvaro::collector
