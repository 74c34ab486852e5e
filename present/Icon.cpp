#include "present/Icon.h"

#include <string_view>

namespace telvaro {

namespace {

// One character a pixel; a blank is transparent.
// clang-format off
constexpr std::string_view kPicture[kIconSize] = {
    "                                ",
    "                                ",
    "    kkkkkkkkkkkkkkkkkkkkkkk     ",
    "    kwwwwwwwwwwwwwwwwwwwwwk#    ",
    "    kwssssssssssssssssssssk#    ",
    "    kwskkkkkkkkkkkkkkkkkssk#    ",
    "    kwsknnnnnnnnnnnnnnnkssk#    ",
    "    kwsknnnnnnnnnllnnnlkssk#    ",
    "    kwsknnnnnnnnlnnlnlnkssk#    ",
    "    kwsknnnllnnnnnnnlnnkssk#    ",
    "    kwsknnlnnlnlnnnnnnnkssk#    ",
    "    kwskllnnnnlnnnnnnnnkssk#    ",
    "    kwsktntntntntntntntkssk#    ",
    "    kwskkkkkkkkkkkkkkkkkssk#    ",
    "    kwssssssssssssssssssssk#    ",
    "    kwssssssssssssssssssssk#    ",
    "    kwssllsllsrrsyysbbbbssk#    ",
    "    kwssllsllsrrsyysbbbbssk#    ",
    "    kwssssssssssssssssssssk#    ",
    "    kwssssssssssssssssssssk#    ",
    "    kwskkkkkkkkkkkkkkkkkssk#    ",
    "    kwskwwkwwkwwkwwkwwkkssk#    ",
    "    kwskwskwskwskwskwskkssk#    ",
    "    kwskkkkkkkkkkkkkkkkkssk#    ",
    "    kwsk##k##k##k##k##kkssk#    ",
    "    kwskkkkkkkkkkkkkkkkkssk#    ",
    "    kwsssssskoooooksssssssk#    ",
    "    kwsssssskkkkkkksssssssk#    ",
    "    kkkkkkkkkkkkkkkkkkkkkkk#    ",
    "     #######################    ",
    "                                ",
    "                                ",
};
// clang-format on

// The picture's letters, each at its colour's place in the palette.
constexpr std::string_view kLetters = "k..on.ts#rlyb..w";

constexpr std::array<IconColour, 16> kPalette = {{
    {0x00, 0x00, 0x00},
    {0x80, 0x00, 0x00},
    {0x00, 0x80, 0x00},
    {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80},
    {0x80, 0x00, 0x80},
    {0x00, 0x80, 0x80},
    {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80},
    {0xFF, 0x00, 0x00},
    {0x00, 0xFF, 0x00},
    {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF},
    {0xFF, 0x00, 0xFF},
    {0x00, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF},
}};

void Put16(std::vector<std::uint8_t>& bytes, unsigned value) {
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void Put32(std::vector<std::uint8_t>& bytes, unsigned value) {
  Put16(bytes, value & 0xFFFF);
  Put16(bytes, value >> 16);
}

}  // namespace

const std::array<IconColour, 16>& IconPalette() {
  return kPalette;
}

std::optional<int> IconPixel(int x, int y) {
  if (x < 0 || y < 0 || x >= kIconSize || y >= kIconSize) return std::nullopt;
  const char letter = kPicture[y][static_cast<std::size_t>(x)];
  const std::size_t index = kLetters.find(letter);
  if (letter == ' ' || letter == '.' || index == std::string_view::npos) return std::nullopt;
  return static_cast<int>(index);
}

std::vector<std::uint8_t> IconFileBytes() {
  constexpr unsigned kHeader = 6 + 16;   // the file's header and its one directory entry
  constexpr unsigned kInfo = 40;         // BITMAPINFOHEADER
  constexpr unsigned kColours = 16 * 4;  // the palette as RGBQUADs
  constexpr unsigned kXor = kIconSize * kIconSize / 2;
  constexpr unsigned kAnd = kIconSize * 4;  // one bit a pixel, rows of 32 bits
  constexpr unsigned kImage = kInfo + kColours + kXor + kAnd;

  std::vector<std::uint8_t> bytes;
  bytes.reserve(kHeader + kImage);
  Put16(bytes, 0);  // reserved
  Put16(bytes, 1);  // an icon
  Put16(bytes, 1);  // one image
  bytes.push_back(kIconSize);
  bytes.push_back(kIconSize);
  bytes.push_back(16);  // colours
  bytes.push_back(0);
  Put16(bytes, 1);  // planes
  Put16(bytes, 4);  // bits a pixel
  Put32(bytes, kImage);
  Put32(bytes, kHeader);

  Put32(bytes, kInfo);
  Put32(bytes, kIconSize);
  Put32(bytes, kIconSize * 2);  // the colour image and the mask, one above the other
  Put16(bytes, 1);
  Put16(bytes, 4);
  for (int i = 0; i < 6; ++i) Put32(bytes, 0);  // no compression, sizes and counts unset
  for (const IconColour& colour : kPalette) {
    bytes.insert(bytes.end(), {colour.blue, colour.green, colour.red, 0});
  }
  // Bitmaps run from the bottom row up; a transparent pixel is black under a set mask bit.
  for (int y = kIconSize - 1; y >= 0; --y) {
    for (int x = 0; x < kIconSize; x += 2) {
      const int left = IconPixel(x, y).value_or(0);
      const int right = IconPixel(x + 1, y).value_or(0);
      bytes.push_back(static_cast<std::uint8_t>(left << 4 | right));
    }
  }
  for (int y = kIconSize - 1; y >= 0; --y) {
    for (int x = 0; x < kIconSize; x += 8) {
      unsigned mask = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if (!IconPixel(x + bit, y)) mask |= 0x80u >> bit;
      }
      bytes.push_back(static_cast<std::uint8_t>(mask));
    }
  }
  return bytes;
}

}  // namespace telvaro
