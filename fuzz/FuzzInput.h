#pragma once

// How every fuzz target takes its input apart: bytes, numbers and pieces from the front,
// and zeros once the input is used up, so that any input means something.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace telvaro::fuzzing {

// A broken invariant: a finding, with what broke.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Left() const { return size_; }

  std::uint8_t Byte() { return Take<std::uint8_t>(); }
  // Little-endian, from as many bytes as are left.
  template <class Unsigned>
  Unsigned Take() {
    Unsigned value = 0;
    for (std::size_t i = 0; i < sizeof(Unsigned) && size_ > 0; ++i, --size_) {
      value = static_cast<Unsigned>(value | Unsigned{*data_++} << (8 * i));
    }
    return value;
  }
  // The next `count` bytes, or as many as are left.
  std::span<const std::uint8_t> Bytes(std::size_t count) {
    const std::span<const std::uint8_t> bytes(data_, count < size_ ? count : size_);
    data_ += bytes.size();
    size_ -= bytes.size();
    return bytes;
  }
  std::span<const std::uint8_t> Rest() { return Bytes(size_); }
  std::string_view RestAsText() {
    const std::span<const std::uint8_t> rest = Rest();
    return {reinterpret_cast<const char*>(rest.data()), rest.size()};
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace telvaro::fuzzing
