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

std::string DeviceLabel(std::int32_t deviceName, std::int32_t deviceStart, int word) {
  // Only the low byte selects a kind, and only the low 16 bits of the head are sent.
  const auto row = static_cast<std::uint32_t>(deviceName) & 0xFFu;
  const auto head = static_cast<std::uint32_t>(deviceStart) & 0xFFFFu;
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
