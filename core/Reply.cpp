#include "Reply.h"

#include <algorithm>

namespace telvaro {

namespace {
// Header (9) and end code (2): a shorter frame cannot be judged without
// reading bytes that an earlier datagram left in the buffer.
constexpr int kMinimumFrame = 11;
constexpr int kHeaderLength = 9;

unsigned Word(const ReceiveBuffer& buffer, std::size_t offset) {
  return buffer[offset] + 256u * buffer[offset + 1];
}
}  // namespace

ReplyOutcome CheckReply(int n, const ReceiveBuffer& buffer, ValueArray& values) {
  if (n < kMinimumFrame) {
    return ReplyOutcome::Error(StatusKind::kTooShort, n);
  }
  const unsigned length = Word(buffer, 7);
  // A count past the buffer was never read into it, so no length can match.
  if (n > static_cast<int>(kReceiveBufferSize) || static_cast<long>(length) + kHeaderLength != n) {
    return ReplyOutcome::Error(StatusKind::kLengthUnmatch);
  }
  const unsigned endCode = Word(buffer, 9);
  if (endCode != 0) return ReplyOutcome::Error(StatusKind::kErrorEndCode, endCode);
  // Never more words than the value array holds.
  const int words = std::min<int>((n - kMinimumFrame) / 2, kValueArraySize);
  for (int i = 0; i < words; ++i) {
    values[i] = static_cast<std::int16_t>(Word(buffer, kMinimumFrame + 2 * i));
  }
  return ReplyOutcome::Good(words);
}

}  // namespace telvaro
