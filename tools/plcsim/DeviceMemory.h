#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "DeviceTable.h"

namespace plcsim {

// The controller's device memory. Word areas hold words; bit areas hold one entry per point and
// pack 16 points per word, head point in the low bit. Points live in pages made at their first
// write, so that a thousand modules in one process cost little more than what they were given.
class DeviceMemory {
 public:
  DeviceMemory();

  // Whether `words` words from `head` lie inside the area.
  static bool Fits(const DeviceArea& area, std::uint32_t head, std::size_t words);

  // Both require Fits().
  std::vector<std::uint16_t> Read(const DeviceArea& area, std::uint32_t head,
                                  std::size_t words) const;
  void Write(const DeviceArea& area, std::uint32_t head, std::span<const std::uint16_t> words);

  std::uint16_t Word(const DeviceArea& area, std::uint32_t head) const {
    return Read(area, head, 1).front();
  }
  void SetWord(const DeviceArea& area, std::uint32_t head, std::uint16_t value) {
    Write(area, head, std::span(&value, 1));
  }

 private:
  using Page = std::vector<std::uint16_t>;  // empty until written: all points 0

  std::uint16_t Point(const DeviceArea& area, std::uint64_t point) const;
  std::uint16_t& Point(const DeviceArea& area, std::uint64_t point);

  // Indexed like kDeviceAreas, then by page; a bit area keeps each point as 0 or 1.
  std::vector<std::vector<Page>> areas_;
};

}  // namespace plcsim
