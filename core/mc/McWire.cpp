#include "McWire.h"

namespace telvaro::mc {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

int DigitValue(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Clients send lower-case digits too, and FX3 Ethernet modules take them.
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void Writer::Le(std::uint32_t value, int bytes) {
  if (ascii_) {
    Number(value, Base::kHexadecimal, 2 * bytes);
    return;
  }
  for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Writer::Number(std::uint32_t value, Base base, int digits) {
  const auto radix = static_cast<std::uint32_t>(base);
  const std::size_t at = out_.size();
  out_.resize(at + static_cast<std::size_t>(digits));
  for (int i = digits - 1; i >= 0; --i) {
    out_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(kDigits[value % radix]);
    value /= radix;
  }
}

void Writer::Text(std::string_view text) {
  out_.insert(out_.end(), text.begin(), text.end());
}

std::uint32_t Reader::Le(int bytes) {
  if (ascii_) return Digits(Base::kHexadecimal, 2 * bytes, false);
  if (Left() < static_cast<std::size_t>(bytes)) {
    short_ = true;
    at_ = bytes_.size();
    return 0;
  }
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint32_t{bytes_[at_++]} << (8 * i);
  return value;
}

std::uint32_t Reader::Digits(Base base, int digits, bool spaces) {
  const std::string_view text = Text(static_cast<std::size_t>(digits));
  if (text.size() != static_cast<std::size_t>(digits)) return 0;
  const auto radix = static_cast<std::uint32_t>(base);
  std::uint64_t value = 0;
  bool leading = true;
  for (const char c : text) {
    if (c == ' ' && leading && spaces) continue;
    leading = false;
    const int digit = DigitValue(static_cast<std::uint8_t>(c));
    if (digit < 0 || static_cast<std::uint32_t>(digit) >= radix) {
      notHex_ = true;
      return 0;
    }
    value = value * radix + static_cast<std::uint32_t>(digit);
  }
  if (value > 0xFFFFFFFFu) {
    notHex_ = true;
    return 0;
  }
  return static_cast<std::uint32_t>(value);
}

std::string_view Reader::Text(std::size_t count) {
  if (Left() < count) {
    short_ = true;
    at_ = bytes_.size();
    return {};
  }
  const auto* start = reinterpret_cast<const char*>(bytes_.data() + at_);
  at_ += count;
  return {start, count};
}

}  // namespace telvaro::mc
