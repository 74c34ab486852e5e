#pragma once

// The codec's fields, each written once for both codes: binary sends a number's bytes low
// byte first; ASCII sends its hex digits high digit first, two per byte.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "McTypes.h"

namespace telvaro::mc {

class Writer {
 public:
  explicit Writer(Code code) : ascii_(code == Code::kAscii) {}

  bool Ascii() const { return ascii_; }
  std::size_t Size() const { return out_.size(); }
  std::vector<std::uint8_t> Take() { return std::move(out_); }

  // `bytes` bytes of `value`: low byte first, or 2 × `bytes` hex digits.
  void Le(std::uint32_t value, int bytes);
  void Byte(std::uint8_t value) { Le(value, 1); }
  void Word(std::uint16_t value) { Le(value, 2); }
  // ASCII only: `digits` digits of `value` in `base`, zeros in front.
  void Number(std::uint32_t value, Base base, int digits);
  void Text(std::string_view text);
  void Raw(std::uint8_t byte) { out_.push_back(byte); }
  void Append(const Writer& other) {
    out_.insert(out_.end(), other.out_.begin(), other.out_.end());
  }

 private:
  bool ascii_;
  std::vector<std::uint8_t> out_;
};

// Reads past the end give 0 and mark the reader short; a character that is not a digit of its
// field gives 0 and marks it not hex. Neither ever throws.
class Reader {
 public:
  Reader(Code code, std::span<const std::uint8_t> bytes)
      : ascii_(code == Code::kAscii), bytes_(bytes) {}

  bool Ascii() const { return ascii_; }
  bool Ok() const { return !short_ && !notHex_; }
  bool NotHex() const { return notHex_; }
  bool AtEnd() const { return at_ == bytes_.size(); }
  std::size_t Left() const { return bytes_.size() - at_; }

  std::uint32_t Le(int bytes);
  // ASCII only: a device number, whose leading spaces count as zeros, as the manuals allow.
  std::uint32_t Number(Base base, int digits) { return Digits(base, digits, true); }
  std::string_view Text(std::size_t count);
  void Skip(std::size_t count) { Text(count); }

 private:
  std::uint32_t Digits(Base base, int digits, bool spaces);

  bool ascii_;
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool short_ = false;
  bool notHex_ = false;
};

}  // namespace telvaro::mc
