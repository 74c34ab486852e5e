#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mc/McStream.h"
#include "tests/core/McTestBytes.h"

namespace telvaro::mc {
namespace {

using testing_bytes::Shown;

Address At(Series series, const char* text) {
  return ParseAddress(series, text).address;
}

struct StreamRow {
  const char* name;
  Series series;
  Frame frame;
  Code code;
  const char* device;
};

void PrintTo(const StreamRow& row, std::ostream* os) {
  *os << row.name;
}

class Streams : public testing::TestWithParam<StreamRow> {
 protected:
  Link MakeLink() const {
    Link link;
    link.series = GetParam().series;
    link.frame = GetParam().frame;
    link.code = GetParam().code;
    return link;
  }
  Read MakeRead(std::uint16_t points) const {
    return BatchWords(At(GetParam().series, GetParam().device), points);
  }
};

// Three requests and their replies, sent back to back and read in pieces of every size: each
// frame comes out whole, once, in order.
TEST_P(Streams, CutsFramesWhateverTheReadsSplitOrJoin) {
  const Link link = MakeLink();
  const std::vector<Read> reads = {MakeRead(1), MakeRead(5), MakeRead(2)};
  Bytes requests, replies;
  std::vector<Bytes> sentRequests, sentReplies;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    const Built built = BuildRequest(link, reads[i], static_cast<std::uint16_t>(i));
    ASSERT_TRUE(built.Good());
    sentRequests.push_back(built.bytes);
    requests.insert(requests.end(), built.bytes.begin(), built.bytes.end());
    const auto incoming = ParseRequest(link.series, link.code, built.bytes);
    ASSERT_TRUE(incoming.has_value());
    const std::vector<std::uint16_t> values(ValueCount(reads[i]), static_cast<std::uint16_t>(i));
    sentReplies.push_back(BuildReply(*incoming, values));
    replies.insert(replies.end(), sentReplies.back().begin(), sentReplies.back().end());
  }
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{2}, std::size_t{7}, requests.size() + replies.size()}) {
    StreamFramer requestFramer, replyFramer;
    std::vector<Bytes> gotRequests, gotReplies;
    for (std::size_t at = 0; at < requests.size(); at += piece) {
      requestFramer.Append(std::span(requests).subspan(at, std::min(piece, requests.size() - at)));
      while (auto frame = requestFramer.Next(
                 [&](auto bytes) { return CutRequest(link.series, link.code, bytes); })) {
        gotRequests.push_back(*frame);
      }
    }
    for (std::size_t at = 0; at < replies.size(); at += piece) {
      replyFramer.Append(std::span(replies).subspan(at, std::min(piece, replies.size() - at)));
      // The reply framer knows the request it waits on: the next one not yet answered.
      while (gotReplies.size() < reads.size()) {
        const Read& awaited = reads[gotReplies.size()];
        auto frame = replyFramer.Next([&](auto bytes) { return CutReply(link, awaited, bytes); });
        if (!frame) break;
        gotReplies.push_back(*frame);
      }
    }
    ASSERT_EQ(gotRequests.size(), sentRequests.size()) << "piece " << piece;
    ASSERT_EQ(gotReplies.size(), sentReplies.size()) << "piece " << piece;
    for (std::size_t i = 0; i < reads.size(); ++i) {
      EXPECT_EQ(Shown(gotRequests[i]), Shown(sentRequests[i]));
      EXPECT_EQ(Shown(gotReplies[i]), Shown(sentReplies[i]));
    }
    EXPECT_EQ(requestFramer.Buffered(), 0u);
    EXPECT_EQ(replyFramer.Buffered(), 0u);
    EXPECT_FALSE(requestFramer.Lost());
  }
}

const StreamRow kStreams[] = {
    {"Q3EBinary", Series::kQ, Frame::k3E, Code::kBinary, "D0"},
    {"Q3EAscii", Series::kQ, Frame::k3E, Code::kAscii, "D0"},
    {"Q4EBinary", Series::kQ, Frame::k4E, Code::kBinary, "W10"},
    {"IqR4EAscii", Series::kIqR, Frame::k4E, Code::kAscii, "LTN0"},
    {"IqF3EBinary", Series::kIqF, Frame::k3E, Code::kBinary, "X20"},
    {"Fx31EBinary", Series::kFx3, Frame::k1E, Code::kBinary, "D100"},
    {"Fx31EAscii", Series::kFx3, Frame::k1E, Code::kAscii, "D100"},
};

INSTANTIATE_TEST_SUITE_P(Frames, Streams, testing::ValuesIn(kStreams),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(StreamFramer, LosesTheStreamAtBytesNoFrameStartsWith) {
  StreamFramer framer;
  const Bytes garbage = {0x12, 0x34, 0x56};
  framer.Append(garbage);
  EXPECT_FALSE(framer.Next([](auto b) { return CutRequest(Series::kQ, Code::kBinary, b); }));
  EXPECT_TRUE(framer.Lost());
}

TEST(StreamFramer, LosesTheStreamAtALengthPastAnyFrame) {
  StreamFramer framer;
  const Bytes head = {0x50, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0xFF, 0xFF};
  framer.Append(head);
  EXPECT_FALSE(framer.Next([](auto b) { return CutRequest(Series::kQ, Code::kBinary, b); }));
  EXPECT_TRUE(framer.Lost());
}

TEST(StreamFramer, A1EErrorReplyIsCutAtItsCode) {
  Link link;
  link.series = Series::kFx3;
  link.frame = Frame::k1E;
  const Read read = BatchWords(At(Series::kFx3, "D0"), 10);
  StreamFramer framer;
  const Bytes two = {0x81, 0x56, 0x81, 0x5B, 0x10, 0x00};
  framer.Append(two);
  const auto first = framer.Next([&](auto b) { return CutReply(link, read, b); });
  const auto second = framer.Next([&](auto b) { return CutReply(link, read, b); });
  ASSERT_TRUE(first && second);
  EXPECT_EQ(Shown(*first), "81 56");
  EXPECT_EQ(Shown(*second), "81 5B 10 00");
}

}  // namespace
}  // namespace telvaro::mc
