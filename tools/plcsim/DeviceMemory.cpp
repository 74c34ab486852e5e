#include "DeviceMemory.h"

namespace plcsim {

namespace {

constexpr std::uint32_t kBitsPerWord = 16;

std::size_t IndexOf(const DeviceArea& area) {
  return static_cast<std::size_t>(&area - kDeviceAreas.data());
}

std::uint64_t PointsSpanned(const DeviceArea& area, std::size_t words) {
  return area.bitDevice ? std::uint64_t{words} * kBitsPerWord : std::uint64_t{words};
}

}  // namespace

DeviceMemory::DeviceMemory() {
  areas_.reserve(kDeviceAreas.size());
  for (const DeviceArea& area : kDeviceAreas) areas_.emplace_back(area.points, 0);
}

bool DeviceMemory::Fits(const DeviceArea& area, std::uint32_t head, std::size_t words) {
  return std::uint64_t{head} + PointsSpanned(area, words) <= area.points;
}

std::vector<std::uint16_t> DeviceMemory::Read(const DeviceArea& area, std::uint32_t head,
                                              std::size_t words) const {
  const std::vector<std::uint16_t>& points = Storage(area);
  std::vector<std::uint16_t> result(words, 0);
  for (std::size_t i = 0; i < words; ++i) {
    if (!area.bitDevice) {
      result[i] = points[head + i];
      continue;
    }
    std::uint16_t packed = 0;
    for (std::uint32_t bit = 0; bit < kBitsPerWord; ++bit) {
      if (points[head + i * kBitsPerWord + bit] != 0)
        packed |= static_cast<std::uint16_t>(1u << bit);
    }
    result[i] = packed;
  }
  return result;
}

void DeviceMemory::Write(const DeviceArea& area, std::uint32_t head,
                         std::span<const std::uint16_t> words) {
  std::vector<std::uint16_t>& points = Storage(area);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!area.bitDevice) {
      points[head + i] = words[i];
      continue;
    }
    for (std::uint32_t bit = 0; bit < kBitsPerWord; ++bit) {
      points[head + i * kBitsPerWord + bit] = (words[i] >> bit) & 1u;
    }
  }
}

std::vector<std::uint16_t>& DeviceMemory::Storage(const DeviceArea& area) {
  return areas_[IndexOf(area)];
}

const std::vector<std::uint16_t>& DeviceMemory::Storage(const DeviceArea& area) const {
  return areas_[IndexOf(area)];
}

}  // namespace plcsim
