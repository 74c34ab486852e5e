#include "DeviceMemory.h"

namespace plcsim {

namespace {

constexpr std::uint32_t kBitsPerWord = 16;
constexpr std::uint32_t kPagePoints = 1024;

std::size_t IndexOf(const DeviceArea& area) {
  return static_cast<std::size_t>(&area - kDeviceAreas.data());
}

std::uint64_t PointsSpanned(const DeviceArea& area, std::size_t words) {
  return area.bitDevice ? std::uint64_t{words} * kBitsPerWord : std::uint64_t{words};
}

}  // namespace

DeviceMemory::DeviceMemory() {
  areas_.reserve(kDeviceAreas.size());
  for (const DeviceArea& area : kDeviceAreas) {
    areas_.emplace_back((area.points + kPagePoints - 1) / kPagePoints);
  }
}

bool DeviceMemory::Fits(const DeviceArea& area, std::uint32_t head, std::size_t words) {
  return std::uint64_t{head} + PointsSpanned(area, words) <= area.points;
}

std::vector<std::uint16_t> DeviceMemory::Read(const DeviceArea& area, std::uint32_t head,
                                              std::size_t words) const {
  std::vector<std::uint16_t> result(words, 0);
  for (std::size_t i = 0; i < words; ++i) {
    if (!area.bitDevice) {
      result[i] = Point(area, head + i);
      continue;
    }
    std::uint16_t packed = 0;
    for (std::uint32_t bit = 0; bit < kBitsPerWord; ++bit) {
      if (Point(area, head + i * kBitsPerWord + bit) != 0)
        packed |= static_cast<std::uint16_t>(1u << bit);
    }
    result[i] = packed;
  }
  return result;
}

void DeviceMemory::Write(const DeviceArea& area, std::uint32_t head,
                         std::span<const std::uint16_t> words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!area.bitDevice) {
      Point(area, head + i) = words[i];
      continue;
    }
    for (std::uint32_t bit = 0; bit < kBitsPerWord; ++bit) {
      Point(area, head + i * kBitsPerWord + bit) = (words[i] >> bit) & 1u;
    }
  }
}

std::uint16_t DeviceMemory::Point(const DeviceArea& area, std::uint64_t point) const {
  const Page& page = areas_[IndexOf(area)][point / kPagePoints];
  return page.empty() ? 0 : page[point % kPagePoints];
}

std::uint16_t& DeviceMemory::Point(const DeviceArea& area, std::uint64_t point) {
  Page& page = areas_[IndexOf(area)][point / kPagePoints];
  if (page.empty()) page.assign(kPagePoints, 0);
  return page[point % kPagePoints];
}

}  // namespace plcsim
