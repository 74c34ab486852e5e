#pragma once

#include <cstdint>
#include <vector>

#include "DeviceMemory.h"
#include "Frame.h"

namespace plcsim {

// The module's end codes for the cases the simulator can tell apart.
namespace end_code {
inline constexpr std::uint16_t kOk = 0x0000;
inline constexpr std::uint16_t kPointsOutOfRange = 0xC051;
inline constexpr std::uint16_t kBeyondDeviceRange = 0xC056;
inline constexpr std::uint16_t kBadCommand = 0xC059;
inline constexpr std::uint16_t kBadDevice = 0xC05B;
inline constexpr std::uint16_t kLengthMismatch = 0xC061;
}  // namespace end_code

inline constexpr std::uint16_t kBatchReadCommand = 0x0401;
inline constexpr std::uint16_t kWordUnits = 0x0000;
inline constexpr std::uint32_t kMaxReadPoints = 960;

struct ReadResult {
  std::uint16_t endCode;
  std::vector<std::uint16_t> words;  // empty unless endCode is kOk
};

ReadResult ServeBatchRead(const Request& request, const DeviceMemory& memory);

}  // namespace plcsim
