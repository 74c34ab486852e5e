#include "DeviceLabel.h"

#include <cstdio>

#include "DeviceKinds.h"

namespace telvaro {

namespace {

struct Numbering {
  bool hexadecimal;
  bool bitDevice;
};

// By table row: X, Y, B, W, SB, SW, DX and DY are numbered in hexadecimal.
constexpr Numbering kNumbering[kDeviceKindCount] = {
    {false, true}, {false, false}, {true, true},   {true, true},   {false, true},  {false, true},
    {false, true}, {false, true},  {true, true},   {false, false}, {true, false},  {false, true},
    {false, true}, {false, false}, {false, true},  {false, true},  {false, false}, {false, true},
    {false, true}, {false, false}, {true, true},   {true, false},  {false, true},  {true, true},
    {true, true},  {false, false}, {false, false}, {false, false},
};

}  // namespace

std::string DeviceLabel(const RequestedDevices& devices, int word) {
  std::uint32_t row = 0;
  while (row < kDeviceKindCount && DeviceKinds[row].deviceCode != devices.deviceCode) ++row;
  const std::uint32_t head = devices.head;
  char text[32];
  if (row >= kDeviceKindCount) {
    std::snprintf(text, sizeof text, "?%u", head + static_cast<std::uint32_t>(word));
    return text;
  }
  const Numbering numbering = kNumbering[row];
  const std::uint32_t number =
      head + static_cast<std::uint32_t>(word) * (numbering.bitDevice ? 16u : 1u);
  std::snprintf(text, sizeof text, numbering.hexadecimal ? "%s%X" : "%s%u", DeviceKinds[row].symbol,
                number);
  return text;
}

}  // namespace telvaro
