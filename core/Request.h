#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Interfaces.h"
#include "Settings.h"

namespace telvaro {

inline constexpr std::size_t kSendBufferSize = 8192;
inline constexpr std::size_t kRequestLength = 21;
using SendBuffer = std::array<std::uint8_t, kSendBufferSize>;
// The head device number travels in three bytes.
inline constexpr std::int32_t kMaxHeadDevice = 0xFFFFFF;

// The 3E binary batch read in word units (command 0401, subcommand 0000) into bytes 0 to 20.
void BuildBatchReadRequest(const TMonitorSettings& settings, SendBuffer& buffer);
// The device code and head that a built request carries.
RequestedDevices RequestedBy(const SendBuffer& request);

}  // namespace telvaro
