#include <gtest/gtest.h>

#include <string>

#include "core/DeviceKinds.h"

namespace telvaro {
namespace {

struct CodeCase {
  std::int32_t deviceName;
  std::uint8_t code;
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const CodeCase& row, std::ostream* os) {
  *os << row.deviceName;
}

class DeviceCode : public testing::TestWithParam<CodeCase> {};

TEST_P(DeviceCode, UsesTheLowByteOfTheSetting) {
  EXPECT_EQ(DeviceCodeFor(GetParam().deviceName), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Rows, DeviceCode,
                         testing::Values(CodeCase{0, 0x91}, CodeCase{9, 0xA8}, CodeCase{27, 0xB0},
                                         CodeCase{28, 0x00}, CodeCase{-1, 0x00},
                                         CodeCase{256, 0x91}, CodeCase{265, 0xA8},
                                         CodeCase{-256, 0x91}, CodeCase{255, 0x00}));

struct KindRow {
  const char* name;
  std::uint8_t code;
};

// The controller's device codes and the exact names of the settings list.
constexpr KindRow kKinds[kDeviceKindCount] = {
    {"特殊リレー(SM)", 0x91},       {"特殊レジスタ(SD)", 0xA9},
    {"入力リレー(X)", 0x9C},        {"出力リレー(Y)", 0x9D},
    {"内部リレー(M)", 0x90},        {"ラッチリレー(L)", 0x92},
    {"アナンシェータ(F)", 0x93},    {"エッジリレー(V)", 0x94},
    {"リンクリレー(B)", 0xA0},      {"データレジスタ(D)", 0xA8},
    {"リンクレジスタ(W)", 0xB4},    {"タイマ接点(TS)", 0xC1},
    {"タイマコイル(TC)", 0xC0},     {"タイマ現在値(TN)", 0xC2},
    {"積算タイマ接点(SS)", 0xC7},   {"積算タイマコイル(SC)", 0xC6},
    {"積算タイマ現在値(SN)", 0xC8}, {"カウンタ接点(CS)", 0xC4},
    {"カウンタコイル(CC)", 0xC3},   {"カウンタ現在値(CN)", 0xC5},
    {"リンク特殊リレー(SB)", 0xA1}, {"リンク特殊レジスタ(SW)", 0xB5},
    {"ステップリレー(S)", 0x98},    {"ダイレクト入力(DX)", 0xA2},
    {"ダイレクト出力(DY)", 0xA3},   {"インデックスレジスタ(Z)", 0xCC},
    {"ファイルレジスタ(R)", 0xAF},  {"ファイルレジスタ(ZR)", 0xB0},
};

TEST(DeviceKinds, EveryRowHasItsExactNameAndCode) {
  const auto names = DisplayNames();
  ASSERT_EQ(names.size(), kDeviceKindCount);
  for (std::size_t i = 0; i < kDeviceKindCount; ++i) {
    EXPECT_EQ(names[i], kKinds[i].name) << i;
    EXPECT_EQ(DeviceCodeFor(static_cast<std::int32_t>(i)), kKinds[i].code) << i;
    EXPECT_EQ(DeviceKinds[i].index, static_cast<int>(i));
    const std::string suffix = std::string("(") + DeviceKinds[i].symbol + ")";
    EXPECT_TRUE(names[i].ends_with(suffix)) << names[i];
  }
}

}  // namespace
}  // namespace telvaro
