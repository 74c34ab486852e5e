#pragma once

#include <cstdint>

namespace telvaro {

// What the poll path reports in the status line. The words for it belong to the user
// interface; the core only says what happened.
enum class StatusKind {
  kClear,          // the empty text
  kTooShort,       // number: the datagram's byte count
  kLengthUnmatch,  // the stated length is not the datagram's
  kErrorEndCode,   // number: the end code
  kTimeout,        // no reply in time
  kUnexpected,     // number: the byte count of a datagram nobody awaited
  kInvalidHost,    // the module's address did not resolve at the first try
  kBufferInvalid,  // a send of nothing was asked for
};

struct Status {
  StatusKind kind = StatusKind::kClear;
  std::int64_t number = 0;
  bool operator==(const Status&) const = default;
};

}  // namespace telvaro
