#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plcsim {

struct DeviceArea {
  std::string_view symbol;
  std::uint8_t code;
  bool bitDevice;  // read 16 points per word
  std::uint32_t points;
};

inline constexpr std::size_t kDeviceAreaCount = 28;
extern const std::array<DeviceArea, kDeviceAreaCount> kDeviceAreas;

// Both return nullptr when no area matches.
const DeviceArea* FindByCode(std::uint8_t code);
const DeviceArea* FindBySymbol(std::string_view symbol);

}  // namespace plcsim
