#include "McAddress.h"

#include <charconv>

namespace telvaro::mc {

namespace {

std::optional<std::uint32_t> ParseDigits(std::string_view digits, Base base) {
  if (digits.empty() || digits.size() > 12) return std::nullopt;
  for (const char c : digits) {
    // from_chars would take lower-case hex digits; the notation has capitals only.
    if (c >= 'a' && c <= 'z') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, static_cast<int>(base));
  if (ec != std::errc{} || end != digits.data() + digits.size() || value > 0xFFFFFFFFu) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

ParsedAddress ParseAddress(Series series, std::string_view text) {
  // The longest symbol whose rest is a number wins: DX10 is DX, D10 is D, LZ2 is LZ.
  const Device* best = nullptr;
  bool symbolSeen = false;
  std::optional<std::uint32_t> number;
  for (const Device& device : DevicesOf(series)) {
    if (text.substr(0, device.symbol.size()) != device.symbol) continue;
    symbolSeen = true;
    if (best != nullptr && best->symbol.size() >= device.symbol.size()) continue;
    const auto parsed = ParseDigits(text.substr(device.symbol.size()), device.base);
    if (!parsed) continue;
    best = &device;
    number = parsed;
  }
  if (best == nullptr) {
    return {{}, symbolSeen ? AddressFault::kBadNumber : AddressFault::kUnknownDevice};
  }
  const Address address{best, *number};
  if (!InRange(*best, *number, 1)) return {address, AddressFault::kOutOfRange};
  return {address, AddressFault::kNone};
}

std::string FormatNumber(const Device& device, std::uint32_t number) {
  char text[16];
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text, number, static_cast<int>(device.base));
  std::string out(text, end);
  for (char& c : out) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string FormatAddress(const Address& address) {
  // Appended, not joined with +: GCC 12 for mingw-w64 warns of an overlapping copy there.
  std::string text =
      address.device == nullptr ? std::string("?") : std::string(address.device->symbol);
  text.append(address.device == nullptr ? std::to_string(address.number)
                                        : FormatNumber(*address.device, address.number));
  return text;
}

}  // namespace telvaro::mc
