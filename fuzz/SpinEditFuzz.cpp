// The spin field's text rules against a plain reading of them: what any text reads as,
// what a set value shows, and what leaving the field does to it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "fuzz/FuzzInput.h"
#include "present/SpinField.h"

namespace {

using telvaro::fuzzing::Fail;

std::optional<std::uint64_t> Digits(const std::string& digits, int base, std::uint64_t limit) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char u : digits) {
    int digit = -1;
    if (u >= '0' && u <= '9') digit = u - '0';
    if (base == 16 && u >= 'a' && u <= 'f') digit = 10 + (u - 'a');
    if (base == 16 && u >= 'A' && u <= 'F') digit = 10 + (u - 'A');
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value > limit) return std::nullopt;
  }
  return value;
}

// Blanks, then a signed decimal, or hexadecimal after $, x, X, 0x, 0X as a 32-bit pattern.
std::optional<int> Reads(const std::string& text) {
  std::string rest = text;
  while (rest.starts_with(' ')) rest.erase(0, 1);
  if (rest.starts_with('+') || rest.starts_with('-')) {
    const bool negative = rest.starts_with('-');
    const auto magnitude = Digits(rest.substr(1), 10,
                                  negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1);
    if (!magnitude) return std::nullopt;
    return static_cast<int>(negative ? -static_cast<std::int64_t>(*magnitude)
                                     : static_cast<std::int64_t>(*magnitude));
  }
  for (const char* prefix : {"$", "x", "X", "0x", "0X"}) {
    if (rest.starts_with(prefix)) {
      const auto bits = Digits(rest.substr(std::strlen(prefix)), 16, 0xFFFFFFFFu);
      if (!bits) return std::nullopt;
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(*bits));
    }
  }
  const auto magnitude = Digits(rest, 10, (std::uint64_t{1} << 31) - 1);
  if (!magnitude) return std::nullopt;
  return static_cast<int>(*magnitude);
}

std::int32_t Take32(const std::uint8_t*& data, std::size_t& size) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4 && size > 0; ++i, --size) value |= std::uint32_t{*data++} << (8 * i);
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The field holds at most 32767 characters, like the line edit it wraps.
  if (size > 4096) return 0;
  // Mostly small ranges, as the dialog's fields have, now and then any.
  std::int32_t min = Take32(data, size), max = Take32(data, size);
  if (size > 0 && (data[0] & 1)) {
    min %= 70000;
    max %= 70000;
  }
  if (min > max) std::swap(min, max);
  const telvaro::SpinField field(min, max);
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::optional<int> read = Reads(text);
  if (field.ValueOf(text) != read.value_or(min)) Fail("reading the text");

  // Leaving the field moves a value outside the range to its nearest bound, nothing else.
  const std::optional<std::string> left =
      field.TextOnLeaving(text, telvaro::FocusMove::kWithinForm);
  if (field.TextOnLeaving(text, telvaro::FocusMove::kOutOfWindow))
    Fail("leaving the window changed the text");
  const bool limited = min != max;
  if (!read || !limited || (*read >= min && *read <= max)) {
    if (left) Fail("leaving changed a text it should keep");
  } else if (left != std::to_string(*read < min ? min : max)) {
    Fail("leaving did not clamp");
  }

  const std::int32_t value = static_cast<std::int32_t>(text.size() * 7919) - 100000;
  const std::int64_t shown = !limited ? value : value < min ? min : value > max ? max : value;
  if (field.TextOf(value) != std::to_string(shown)) Fail("a set value's text");
  return 0;
}
