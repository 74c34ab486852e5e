#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Status.h"

namespace telvaro {

inline constexpr std::size_t kReceiveBufferSize = 8192;
inline constexpr std::size_t kValueArraySize = 1024;
using ReceiveBuffer = std::array<std::uint8_t, kReceiveBufferSize>;
using ValueArray = std::array<std::int16_t, kValueArraySize>;

// Good, or the fault for the status line: too short (with the count), a length that does
// not match, or an error end code (with the code).
struct ReplyOutcome {
  Status status;
  int words = 0;  // words stored into ValueArray when good

  bool Good() const { return status.kind == StatusKind::kClear; }
  static ReplyOutcome Good(int words) { return {{}, words}; }
  static ReplyOutcome Error(StatusKind kind, std::int64_t number = 0) {
    return {{kind, number}, 0};
  }
};

// Checks the n-byte datagram at the start of the buffer; a good one overwrites
// the first words of values, an error leaves values as they were. Never throws.
ReplyOutcome CheckReply(int n, const ReceiveBuffer& buffer, ValueArray& values);

}  // namespace telvaro
