#include "Request.h"

#include "DeviceKinds.h"

namespace telvaro {

void BuildBatchReadRequest(const TMonitorSettings& settings, SendBuffer& buffer) {
  // Subheader, network 0, PC FF, module I/O 03FF, station 0, data length 12,
  // monitoring timer 1, command 0401, subcommand 0000.
  static constexpr std::uint8_t kHead[15] = {0x50, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x0C,
                                             0x00, 0x01, 0x00, 0x01, 0x04, 0x00, 0x00};
  for (std::size_t i = 0; i < sizeof kHead; ++i) buffer[i] = kHead[i];
  // A head number that three bytes cannot carry goes out as one no device has, so the
  // module refuses it instead of reading the device its low bytes would name.
  const auto start = settings.DeviceStart >= 0 && settings.DeviceStart <= kMaxHeadDevice
                         ? static_cast<std::uint32_t>(settings.DeviceStart)
                         : 0xFFFFFFu;
  const auto points = static_cast<std::uint32_t>(settings.DeviceNum);
  buffer[15] = static_cast<std::uint8_t>(start & 0xFF);
  buffer[16] = static_cast<std::uint8_t>((start >> 8) & 0xFF);
  buffer[17] = static_cast<std::uint8_t>((start >> 16) & 0xFF);
  buffer[18] = DeviceCodeFor(settings.DeviceName);
  buffer[19] = static_cast<std::uint8_t>(points & 0xFF);
  buffer[20] = static_cast<std::uint8_t>((points >> 8) & 0xFF);
}

RequestedDevices RequestedBy(const SendBuffer& request) {
  const auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(request[at]); };
  return {request[18], byte(15) | byte(16) << 8 | byte(17) << 16};
}

}  // namespace telvaro
