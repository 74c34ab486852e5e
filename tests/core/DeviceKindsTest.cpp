#include <gtest/gtest.h>

#include <string>

#include "core/DeviceKinds.h"

namespace telvaro {
namespace {

struct CodeCase {
  std::int32_t deviceName;
  std::uint8_t code;
};

class DeviceCode : public testing::TestWithParam<CodeCase> {};

TEST_P(DeviceCode, UsesTheLowByteOfTheSetting) {
  EXPECT_EQ(DeviceCodeFor(GetParam().deviceName), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Rows, DeviceCode,
                         testing::Values(CodeCase{0, 0x91}, CodeCase{9, 0xA8}, CodeCase{27, 0xB0},
                                         CodeCase{28, 0x00}, CodeCase{-1, 0x00},
                                         CodeCase{256, 0x91}, CodeCase{265, 0xA8},
                                         CodeCase{-256, 0x91}, CodeCase{255, 0x00}));

TEST(DeviceKinds, DisplayNamesAreTheListInIndexOrder) {
  const auto names = DisplayNames();
  ASSERT_EQ(names.size(), 28u);
  EXPECT_EQ(names[0], "特殊リレー(SM)");
  EXPECT_EQ(names[9], "データレジスタ(D)");
  EXPECT_EQ(names[25], "インデックスレジスタ(Z)");
  EXPECT_EQ(names[27], "ファイルレジスタ(ZR)");
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(DeviceKinds[i].index, static_cast<int>(i));
    // Every name ends with its ASCII symbol in parentheses.
    const std::string suffix = "(" + std::string(DeviceKinds[i].symbol) + ")";
    EXPECT_TRUE(names[i].ends_with(suffix)) << names[i];
  }
}

}  // namespace
}  // namespace telvaro
