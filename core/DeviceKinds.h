#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace telvaro {

struct TDeviceKind {
  int index;
  const char* displayName;  // UTF-8
  const char* symbol;
  std::uint8_t deviceCode;
};

inline constexpr std::size_t kDeviceKindCount = 28;
extern const std::array<TDeviceKind, kDeviceKindCount> DeviceKinds;

std::vector<std::string> DisplayNames();
// Only the low byte of the setting selects a row; anything past the table gives 0x00.
std::uint8_t DeviceCodeFor(std::int32_t deviceName);

}  // namespace telvaro
