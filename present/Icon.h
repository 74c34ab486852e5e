#pragma once

// The program's icon: a 32 x 32, 16-colour picture of a controller module with a trend
// display. The version dialog shows it and the Windows executable carries it as its main
// icon, both from this one table.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace telvaro {

inline constexpr int kIconSize = 32;

struct IconColour {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const IconColour&) const = default;
};

// The 16 colours of the VGA palette, in its order, so that the picture survives a 4-bit
// icon format.
const std::array<IconColour, 16>& IconPalette();
// The palette index of the pixel at column x, row y (from the top), or nothing where the
// picture is transparent.
std::optional<int> IconPixel(int x, int y);
// The picture as a Windows icon file: one 32 x 32 image, 4 bits a pixel, with its mask.
std::vector<std::uint8_t> IconFileBytes();

}  // namespace telvaro
