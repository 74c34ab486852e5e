#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "McTypes.h"

namespace telvaro::mc {

// One device point: D100 is {D, 100}; X1F0 is {X, 0x1F0}; X17 on iQ-F is {X, 15}.
struct Address {
  const Device* device = nullptr;
  std::uint32_t number = 0;
  bool operator==(const Address&) const = default;
};

enum class AddressFault {
  kNone,
  kUnknownDevice,  // no device of the family starts the text
  kBadNumber,      // no number in the device's base follows
  kOutOfRange,     // the number lies outside the device's ranges
};

struct ParsedAddress {
  Address address;
  AddressFault fault = AddressFault::kNone;
  bool Good() const { return fault == AddressFault::kNone; }
};

// The symbol in capitals, then the number in the device's base (capital hex digits), as the
// family's engineering tool writes it. Never throws.
ParsedAddress ParseAddress(Series series, std::string_view text);
// The same form back: FormatAddress(ParseAddress(s, t).address) == t for every good t
// without leading zeros.
std::string FormatAddress(const Address& address);
// The number alone in the device's base: "1F0" for X1F0.
std::string FormatNumber(const Device& device, std::uint32_t number);

}  // namespace telvaro::mc
