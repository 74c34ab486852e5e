#include "present/SpinField.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace telvaro {

namespace {

int DigitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int> ParseSpinText(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  int base = 10;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  } else if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == n) return std::nullopt;
  const std::uint64_t limit = base == 16 ? std::uint64_t{UINT32_MAX}
                              : negative ? std::uint64_t{INT_MAX} + 1
                                         : std::uint64_t{INT_MAX};
  std::uint64_t magnitude = 0;
  for (; i < n; ++i) {
    // A byte of a character beyond ASCII is no digit either.
    const int digit = DigitValue(text[i], base);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (magnitude > limit) return std::nullopt;
  }
  if (base == 16) return static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
  const auto signedMagnitude = static_cast<std::int64_t>(magnitude);
  return static_cast<int>(negative ? -signedMagnitude : signedMagnitude);
}

long long SpinField::Clamp(long long value) const {
  if (!Limited()) return value;
  return std::clamp<long long>(value, min_, max_);
}

int SpinField::ValueOf(std::string_view text) const {
  return ParseSpinText(text).value_or(min_);
}

std::string SpinField::TextOf(int value) const {
  return std::to_string(Clamp(value));
}

std::optional<std::string> SpinField::TextOnLeaving(std::string_view text, FocusMove move) const {
  if (move != FocusMove::kWithinForm) return std::nullopt;
  const int value = ValueOf(text);
  if (Clamp(value) == value) return std::nullopt;
  return TextOf(value);
}

std::string SpinField::Stepped(std::string_view text, int delta) const {
  const long long next = Clamp(static_cast<long long>(ValueOf(text)) + delta);
  return TextOf(static_cast<int>(std::clamp<long long>(next, INT_MIN, INT_MAX)));
}

bool SpinField::Takes(char32_t typed, char32_t decimalSeparator) {
  if (typed >= U'0' && typed <= U'9') return true;
  if (typed == U'+' || typed == U'-' || typed == decimalSeparator) return true;
  return (typed < 0x20 && typed != U'\r') || typed == 0x7f;
}

}  // namespace telvaro
