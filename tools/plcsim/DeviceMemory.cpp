#include "DeviceMemory.h"

#include <string_view>

namespace plcsim {

namespace {

constexpr std::uint32_t kBitsPerWord = 16;
constexpr std::uint32_t kPagePoints = 1024;

// Entries the memory keeps for `words` words from a head: points for a bit device, words
// for a word device.
std::uint64_t Entries(const Device& device, std::size_t words) {
  return device.bit ? std::uint64_t{words} * kBitsPerWord : std::uint64_t{words};
}

std::uint64_t EntriesKept(const Device& device) {
  return std::uint64_t{telvaro::mc::PointsKept(device)} * (device.bit ? 1 : device.wordsPerPoint);
}

}  // namespace

DeviceMemory::DeviceMemory(Series series) : series_(series) {
  const auto devices = telvaro::mc::DevicesOf(series);
  areas_.reserve(devices.size());
  for (const Device& device : devices) {
    areas_.emplace_back((EntriesKept(device) + kPagePoints - 1) / kPagePoints);
  }
}

const Device* DeviceMemory::Find(const char* symbol) const {
  return telvaro::mc::DeviceBySymbol(series_, symbol);
}

bool DeviceMemory::Fits(const Device& device, std::uint32_t head, std::size_t words) {
  // A word device's head counts points; a long timer's point spans four words.
  const std::uint64_t first = device.bit ? head : std::uint64_t{head} * device.wordsPerPoint;
  return first + Entries(device, words) <= EntriesKept(device);
}

std::size_t DeviceMemory::IndexOf(const Device& device) const {
  return static_cast<std::size_t>(&device - telvaro::mc::DevicesOf(series_).data());
}

std::vector<std::uint16_t> DeviceMemory::Read(const Device& device, std::uint32_t head,
                                              std::size_t words) const {
  std::vector<std::uint16_t> result(words, 0);
  const std::uint64_t first = device.bit ? head : std::uint64_t{head} * device.wordsPerPoint;
  for (std::size_t i = 0; i < words; ++i) {
    if (!device.bit) {
      result[i] = Point(device, first + i);
      continue;
    }
    std::uint16_t packed = 0;
    for (std::uint32_t bit = 0; bit < kBitsPerWord; ++bit) {
      if (Point(device, first + i * kBitsPerWord + bit) != 0)
        packed |= static_cast<std::uint16_t>(1u << bit);
    }
    result[i] = packed;
  }
  return result;
}

void DeviceMemory::Write(const Device& device, std::uint32_t head,
                         std::span<const std::uint16_t> words) {
  const std::uint64_t first = device.bit ? head : std::uint64_t{head} * device.wordsPerPoint;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!device.bit) {
      Point(device, first + i) = words[i];
      continue;
    }
    for (std::uint32_t bit = 0; bit < kBitsPerWord; ++bit) {
      Point(device, first + i * kBitsPerWord + bit) = (words[i] >> bit) & 1u;
    }
  }
}

std::uint16_t DeviceMemory::Point(const Device& device, std::uint64_t point) const {
  const Page& page = areas_[IndexOf(device)][point / kPagePoints];
  return page.empty() ? 0 : page[point % kPagePoints];
}

std::uint16_t& DeviceMemory::Point(const Device& device, std::uint64_t point) {
  Page& page = areas_[IndexOf(device)][point / kPagePoints];
  if (page.empty()) page.assign(kPagePoints, 0);
  return page[point % kPagePoints];
}

}  // namespace plcsim
