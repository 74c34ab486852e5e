#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/mc/McTypes.h"

namespace plcsim {

using telvaro::mc::Device;
using telvaro::mc::Series;

// The controller's device memory for one family's devices. Word devices hold their words
// (a long timer four a point); bit devices hold one entry per point and pack 16 points per
// word, head point in the low bit. Points live in pages made at their first write, so that a
// thousand modules in one process cost little more than what they were given.
class DeviceMemory {
 public:
  explicit DeviceMemory(Series series);

  Series Family() const { return series_; }
  // The family's device with that symbol; nullptr when it has none.
  const Device* Find(const char* symbol) const;

  // Whether `words` words from `head` lie inside the device's numbers.
  static bool Fits(const Device& device, std::uint32_t head, std::size_t words);

  // Both require Fits().
  std::vector<std::uint16_t> Read(const Device& device, std::uint32_t head,
                                  std::size_t words) const;
  void Write(const Device& device, std::uint32_t head, std::span<const std::uint16_t> words);
  // One point of a bit device: 0 or 1.
  std::uint16_t Bit(const Device& device, std::uint32_t point) const {
    return Point(device, point);
  }

  std::uint16_t Word(const Device& device, std::uint32_t head) const {
    return Read(device, head, 1).front();
  }
  void SetWord(const Device& device, std::uint32_t head, std::uint16_t value) {
    Write(device, head, std::span(&value, 1));
  }

 private:
  using Page = std::vector<std::uint16_t>;  // empty until written: all points 0

  std::size_t IndexOf(const Device& device) const;
  std::uint16_t Point(const Device& device, std::uint64_t point) const;
  std::uint16_t& Point(const Device& device, std::uint64_t point);

  Series series_;
  // Indexed like the family's devices, then by page; a bit device keeps each point as 0 or 1.
  std::vector<std::vector<Page>> areas_;
};

}  // namespace plcsim
