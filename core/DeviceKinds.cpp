#include "DeviceKinds.h"

namespace telvaro {

const std::array<TDeviceKind, kDeviceKindCount> DeviceKinds = {{
    {0, "特殊リレー(SM)", "SM", 0x91},        {1, "特殊レジスタ(SD)", "SD", 0xA9},
    {2, "入力リレー(X)", "X", 0x9C},          {3, "出力リレー(Y)", "Y", 0x9D},
    {4, "内部リレー(M)", "M", 0x90},          {5, "ラッチリレー(L)", "L", 0x92},
    {6, "アナンシェータ(F)", "F", 0x93},      {7, "エッジリレー(V)", "V", 0x94},
    {8, "リンクリレー(B)", "B", 0xA0},        {9, "データレジスタ(D)", "D", 0xA8},
    {10, "リンクレジスタ(W)", "W", 0xB4},     {11, "タイマ接点(TS)", "TS", 0xC1},
    {12, "タイマコイル(TC)", "TC", 0xC0},     {13, "タイマ現在値(TN)", "TN", 0xC2},
    {14, "積算タイマ接点(SS)", "SS", 0xC7},   {15, "積算タイマコイル(SC)", "SC", 0xC6},
    {16, "積算タイマ現在値(SN)", "SN", 0xC8}, {17, "カウンタ接点(CS)", "CS", 0xC4},
    {18, "カウンタコイル(CC)", "CC", 0xC3},   {19, "カウンタ現在値(CN)", "CN", 0xC5},
    {20, "リンク特殊リレー(SB)", "SB", 0xA1}, {21, "リンク特殊レジスタ(SW)", "SW", 0xB5},
    {22, "ステップリレー(S)", "S", 0x98},     {23, "ダイレクト入力(DX)", "DX", 0xA2},
    {24, "ダイレクト出力(DY)", "DY", 0xA3},   {25, "インデックスレジスタ(Z)", "Z", 0xCC},
    {26, "ファイルレジスタ(R)", "R", 0xAF},   {27, "ファイルレジスタ(ZR)", "ZR", 0xB0},
}};

std::vector<std::string> DisplayNames() {
  std::vector<std::string> names;
  names.reserve(DeviceKinds.size());
  for (const auto& kind : DeviceKinds) names.emplace_back(kind.displayName);
  return names;
}

std::uint8_t DeviceCodeFor(std::int32_t deviceName) {
  const auto k = static_cast<std::uint8_t>(static_cast<std::uint32_t>(deviceName) & 0xFFu);
  return k < DeviceKinds.size() ? DeviceKinds[k].deviceCode : 0x00;
}

}  // namespace telvaro
