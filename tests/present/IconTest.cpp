#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "present/Icon.h"

namespace telvaro {
namespace {

std::vector<std::uint8_t> ReadFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The executable's icon is committed; it must be the picture the version dialog shows.
// After a change of the picture: build/write_icon win32/Telvaro.ico
TEST(Icon, TheCommittedIconFileIsThePicture) {
  EXPECT_EQ(ReadFile(TELVARO_ICON_FILE), IconFileBytes());
}

TEST(Icon, TheFileHoldsEachPixelAndTheMask) {
  const std::vector<std::uint8_t> bytes = IconFileBytes();
  ASSERT_EQ(bytes.size(), 6u + 16 + 40 + 64 + 512 + 128);
  constexpr std::size_t kPixels = 6 + 16 + 40 + 64;
  constexpr std::size_t kMask = kPixels + 512;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      const std::size_t row = static_cast<std::size_t>(kIconSize - 1 - y);
      const std::uint8_t pair = bytes[kPixels + row * 16 + static_cast<std::size_t>(x / 2)];
      const int index = x % 2 == 0 ? pair >> 4 : pair & 0x0F;
      const bool masked =
          (bytes[kMask + row * 4 + static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
      const std::optional<int> pixel = IconPixel(x, y);
      EXPECT_EQ(masked, !pixel) << x << "," << y;
      EXPECT_EQ(index, pixel.value_or(0)) << x << "," << y;
    }
  }
}

TEST(Icon, UsesTheVgaColoursAndIsTransparentAround) {
  std::set<int> used;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      if (const std::optional<int> index = IconPixel(x, y)) used.insert(*index);
    }
  }
  EXPECT_EQ(used, (std::set<int>{0, 3, 4, 6, 7, 8, 9, 10, 11, 12, 15}));
  EXPECT_FALSE(IconPixel(0, 0));
  EXPECT_FALSE(IconPixel(31, 31));
  EXPECT_EQ(IconPalette()[8], (IconColour{0x80, 0x80, 0x80}));
  EXPECT_EQ(IconPalette()[12], (IconColour{0x00, 0x00, 0xFF}));
}

}  // namespace
}  // namespace telvaro
