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

struct ReplyOutcome {
  bool good = false;
  std::string text;  // the status text when not good
  int words = 0;     // words stored into ValueArray when good

  static ReplyOutcome Good(int words) { return {true, {}, words}; }
  static ReplyOutcome Error(std::string text) { return {false, std::move(text), 0}; }
};

// Checks the n-byte datagram at the start of the buffer; a good one overwrites
// the first words of values, an error leaves values as they were. Never throws.
ReplyOutcome CheckReply(int n, const ReceiveBuffer& buffer, ValueArray& values);

}  // namespace telvaro
