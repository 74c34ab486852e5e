#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace telvaro {

inline constexpr std::size_t kReceiveBufferSize = 8192;
inline constexpr std::size_t kValueArraySize = 1024;
using ReceiveBuffer = std::array<std::uint8_t, kReceiveBufferSize>;
using ValueArray = std::array<std::int16_t, kValueArraySize>;

enum class ReplyKind { kGood, kTooShort, kLengthMismatch, kErrorEndCode };

struct ReplyOutcome {
  ReplyKind kind = ReplyKind::kTooShort;
  std::string text;  // the status text when not good
  int words = 0;     // words stored into ValueArray when good

  bool Good() const { return kind == ReplyKind::kGood; }
  static ReplyOutcome Good(int words) { return {ReplyKind::kGood, {}, words}; }
  static ReplyOutcome Error(ReplyKind kind, std::string text) { return {kind, std::move(text), 0}; }
};

// Checks the n-byte datagram at the start of the buffer; a good one overwrites
// the first words of values, an error leaves values as they were. Never throws.
ReplyOutcome CheckReply(int n, const ReceiveBuffer& buffer, ValueArray& values);

}  // namespace telvaro
