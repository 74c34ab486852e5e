#include "McTypes.h"

#include <algorithm>

namespace telvaro::mc {

namespace {

constexpr Base kDec = Base::kDecimal;
constexpr Base kHex = Base::kHexadecimal;
constexpr Base kOct = Base::kOctal;
constexpr NumberRange kNone{1, 0};

constexpr NumberRange Upto(std::uint32_t points) {
  return {0, points - 1};
}

// Q and L: the desktop's 28 kinds. Sizes follow a Q-series universal CPU's default device
// allocation; retentive timers default to 0 points there, raised to 16 so every area reads.
constexpr Device kQL[] = {
    {"SM", 0x91, "SM", true, kDec, {Upto(2048), kNone}},
    {"SD", 0xA9, "SD", false, kDec, {Upto(2048), kNone}},
    {"X", 0x9C, "X*", true, kHex, {Upto(8192), kNone}},
    {"Y", 0x9D, "Y*", true, kHex, {Upto(8192), kNone}},
    {"M", 0x90, "M*", true, kDec, {Upto(8192), kNone}},
    {"L", 0x92, "L*", true, kDec, {Upto(8192), kNone}},
    {"F", 0x93, "F*", true, kDec, {Upto(2048), kNone}},
    {"V", 0x94, "V*", true, kDec, {Upto(2048), kNone}},
    {"B", 0xA0, "B*", true, kHex, {Upto(8192), kNone}},
    {"D", 0xA8, "D*", false, kDec, {Upto(12288), kNone}},
    {"W", 0xB4, "W*", false, kHex, {Upto(8192), kNone}},
    {"TS", 0xC1, "TS", true, kDec, {Upto(2048), kNone}},
    {"TC", 0xC0, "TC", true, kDec, {Upto(2048), kNone}},
    {"TN", 0xC2, "TN", false, kDec, {Upto(2048), kNone}},
    {"SS", 0xC7, "SS", true, kDec, {Upto(16), kNone}},
    {"SC", 0xC6, "SC", true, kDec, {Upto(16), kNone}},
    {"SN", 0xC8, "SN", false, kDec, {Upto(16), kNone}},
    {"CS", 0xC4, "CS", true, kDec, {Upto(1024), kNone}},
    {"CC", 0xC3, "CC", true, kDec, {Upto(1024), kNone}},
    {"CN", 0xC5, "CN", false, kDec, {Upto(1024), kNone}},
    {"SB", 0xA1, "SB", true, kHex, {Upto(2048), kNone}},
    {"SW", 0xB5, "SW", false, kHex, {Upto(2048), kNone}},
    {"S", 0x98, "S*", true, kDec, {Upto(8192), kNone}},
    {"DX", 0xA2, "DX", true, kHex, {Upto(8192), kNone}},
    {"DY", 0xA3, "DY", true, kHex, {Upto(8192), kNone}},
    {"Z", 0xCC, "Z*", false, kDec, {Upto(20), kNone}},
    {"R", 0xAF, "R*", false, kDec, {Upto(32768), kNone}},
    {"ZR", 0xB0, "ZR", false, kDec, {Upto(65536), kNone}},
};

// iQ-R: the same kinds with 2-byte codes and 4-character ASCII codes, and the long devices.
constexpr Device kIqR[] = {
    {"SM", 0x0091, "SM**", true, kDec, {Upto(4096), kNone}},
    {"SD", 0x00A9, "SD**", false, kDec, {Upto(4096), kNone}},
    {"X", 0x009C, "X***", true, kHex, {Upto(12288), kNone}},
    {"Y", 0x009D, "Y***", true, kHex, {Upto(12288), kNone}},
    {"M", 0x0090, "M***", true, kDec, {Upto(12288), kNone}},
    {"L", 0x0092, "L***", true, kDec, {Upto(8192), kNone}},
    {"F", 0x0093, "F***", true, kDec, {Upto(2048), kNone}},
    {"V", 0x0094, "V***", true, kDec, {Upto(2048), kNone}},
    {"B", 0x00A0, "B***", true, kHex, {Upto(8192), kNone}},
    {"D", 0x00A8, "D***", false, kDec, {Upto(18432), kNone}},
    {"W", 0x00B4, "W***", false, kHex, {Upto(8192), kNone}},
    {"TS", 0x00C1, "TS**", true, kDec, {Upto(1024), kNone}},
    {"TC", 0x00C0, "TC**", true, kDec, {Upto(1024), kNone}},
    {"TN", 0x00C2, "TN**", false, kDec, {Upto(1024), kNone}},
    {"LTS", 0x0051, "LTS*", true, kDec, {Upto(1024), kNone}},
    {"LTC", 0x0050, "LTC*", true, kDec, {Upto(1024), kNone}},
    {"LTN", 0x0052, "LTN*", false, kDec, {Upto(1024), kNone}, 4},
    {"SS", 0x00C7, "STS*", true, kDec, {Upto(16), kNone}},
    {"SC", 0x00C6, "STC*", true, kDec, {Upto(16), kNone}},
    {"SN", 0x00C8, "STN*", false, kDec, {Upto(16), kNone}},
    {"LSTS", 0x0059, "LSTS", true, kDec, {Upto(16), kNone}},
    {"LSTC", 0x0058, "LSTC", true, kDec, {Upto(16), kNone}},
    {"LSTN", 0x005A, "LSTN", false, kDec, {Upto(16), kNone}, 4},
    {"CS", 0x00C4, "CS**", true, kDec, {Upto(512), kNone}},
    {"CC", 0x00C3, "CC**", true, kDec, {Upto(512), kNone}},
    {"CN", 0x00C5, "CN**", false, kDec, {Upto(512), kNone}},
    {"LCS", 0x0055, "LCS*", true, kDec, {Upto(512), kNone}},
    {"LCC", 0x0054, "LCC*", true, kDec, {Upto(512), kNone}},
    {"LCN", 0x0056, "LCN*", false, kDec, {Upto(512), kNone}, 2},
    {"SB", 0x00A1, "SB**", true, kHex, {Upto(2048), kNone}},
    {"SW", 0x00B5, "SW**", false, kHex, {Upto(2048), kNone}},
    {"S", 0x0098, "S***", true, kDec, {Upto(8192), kNone}},
    {"DX", 0x00A2, "DX**", true, kHex, {Upto(12288), kNone}},
    {"DY", 0x00A3, "DY**", true, kHex, {Upto(12288), kNone}},
    {"Z", 0x00CC, "Z***", false, kDec, {Upto(20), kNone}},
    {"LZ", 0x0062, "LZ**", false, kDec, {Upto(20), kNone}, 2},
    {"R", 0x00AF, "R***", false, kDec, {Upto(32768), kNone}},
    {"ZR", 0x00B0, "ZR**", false, kDec, {Upto(131072), kNone}},
    {"RD", 0x002C, "RD**", false, kDec, {Upto(8192), kNone}},
};

// iQ-F (FX5): the Q/L codes of the devices it has, X and Y numbered in octal.
constexpr Device kIqF[] = {
    {"SM", 0x91, "SM", true, kDec, {Upto(10000), kNone}},
    {"SD", 0xA9, "SD", false, kDec, {Upto(12000), kNone}},
    {"X", 0x9C, "X*", true, kOct, {Upto(1024), kNone}},
    {"Y", 0x9D, "Y*", true, kOct, {Upto(1024), kNone}},
    {"M", 0x90, "M*", true, kDec, {Upto(7680), kNone}},
    {"L", 0x92, "L*", true, kDec, {Upto(7680), kNone}},
    {"F", 0x93, "F*", true, kDec, {Upto(128), kNone}},
    {"B", 0xA0, "B*", true, kHex, {Upto(256), kNone}},
    {"D", 0xA8, "D*", false, kDec, {Upto(8000), kNone}},
    {"W", 0xB4, "W*", false, kHex, {Upto(512), kNone}},
    {"TS", 0xC1, "TS", true, kDec, {Upto(512), kNone}},
    {"TC", 0xC0, "TC", true, kDec, {Upto(512), kNone}},
    {"TN", 0xC2, "TN", false, kDec, {Upto(512), kNone}},
    {"SS", 0xC7, "SS", true, kDec, {Upto(16), kNone}},
    {"SC", 0xC6, "SC", true, kDec, {Upto(16), kNone}},
    {"SN", 0xC8, "SN", false, kDec, {Upto(16), kNone}},
    {"CS", 0xC4, "CS", true, kDec, {Upto(256), kNone}},
    {"CC", 0xC3, "CC", true, kDec, {Upto(256), kNone}},
    {"CN", 0xC5, "CN", false, kDec, {Upto(256), kNone}},
    {"SB", 0xA1, "SB", true, kHex, {Upto(512), kNone}},
    {"SW", 0xB5, "SW", false, kHex, {Upto(512), kNone}},
    {"S", 0x98, "S*", true, kDec, {Upto(4096), kNone}},
    {"Z", 0xCC, "Z*", false, kDec, {Upto(20), kNone}},
    {"R", 0xAF, "R*", false, kDec, {Upto(32768), kNone}},
};

// FX3 Ethernet modules over 1E: the module's fixed ranges, X and Y in octal.
constexpr Device kFx3[] = {
    {"X", 0x5820, "5820", true, kOct, {Upto(256), kNone}},
    {"Y", 0x5920, "5920", true, kOct, {Upto(256), kNone}},
    {"M", 0x4D20, "4D20", true, kDec, {Upto(7680), NumberRange{8000, 8511}}},
    {"S", 0x5320, "5320", true, kDec, {Upto(4096), kNone}},
    {"TS", 0x5453, "5453", true, kDec, {Upto(512), kNone}},
    {"CS", 0x4353, "4353", true, kDec, {Upto(256), kNone}},
    {"D", 0x4420, "4420", false, kDec, {Upto(8000), NumberRange{8000, 8511}}},
    {"R", 0x5220, "5220", false, kDec, {Upto(32768), kNone}},
    {"TN", 0x544E, "544E", false, kDec, {Upto(512), kNone}},
    {"CN", 0x434E, "434E", false, kDec, {Upto(256), kNone}},
};

struct Named {
  std::string_view name;
  int value;
};

constexpr Named kSeriesNames[] = {{"Q", 0}, {"L", 1}, {"iQ-R", 2}, {"iQ-F", 3}, {"FX3", 4}};
constexpr Named kFrameNames[] = {{"3E", 0}, {"4E", 1}, {"1E", 2}};
constexpr Named kCodeNames[] = {{"Binary", 0}, {"ASCII", 1}};

template <std::size_t N>
std::optional<int> Find(const Named (&table)[N], std::string_view name) {
  for (const Named& row : table) {
    if (row.name == name) return row.value;
  }
  return std::nullopt;
}

}  // namespace

std::string_view SeriesName(Series series) {
  return kSeriesNames[static_cast<int>(series)].name;
}
std::optional<Series> SeriesNamed(std::string_view name) {
  const auto v = Find(kSeriesNames, name);
  return v ? std::optional(static_cast<Series>(*v)) : std::nullopt;
}
std::string_view FrameName(Frame frame) {
  return kFrameNames[static_cast<int>(frame)].name;
}
std::optional<Frame> FrameNamed(std::string_view name) {
  const auto v = Find(kFrameNames, name);
  return v ? std::optional(static_cast<Frame>(*v)) : std::nullopt;
}
std::string_view CodeName(Code code) {
  return kCodeNames[static_cast<int>(code)].name;
}
std::optional<Code> CodeNamed(std::string_view name) {
  const auto v = Find(kCodeNames, name);
  return v ? std::optional(static_cast<Code>(*v)) : std::nullopt;
}

bool Speaks(Series series, Frame frame) {
  return series == Series::kFx3 ? frame == Frame::k1E : frame != Frame::k1E;
}

std::span<const Device> DevicesOf(Series series) {
  switch (series) {
    case Series::kQ:
    case Series::kL:
      return kQL;
    case Series::kIqR:
      return kIqR;
    case Series::kIqF:
      return kIqF;
    case Series::kFx3:
      return kFx3;
  }
  return {};
}

const Device* DeviceBySymbol(Series series, std::string_view symbol) {
  const auto devices = DevicesOf(series);
  const auto it = std::find_if(devices.begin(), devices.end(),
                               [&](const Device& d) { return d.symbol == symbol; });
  return it == devices.end() ? nullptr : &*it;
}

const Device* DeviceByCode(Series series, std::uint16_t code) {
  const auto devices = DevicesOf(series);
  const auto it =
      std::find_if(devices.begin(), devices.end(), [&](const Device& d) { return d.code == code; });
  return it == devices.end() ? nullptr : &*it;
}

bool InRange(const Device& device, std::uint64_t number, std::uint64_t count) {
  if (count == 0) return false;
  for (const NumberRange& r : device.ranges) {
    if (r.last < r.first) continue;
    if (number >= r.first && number + count - 1 <= r.last) return true;
  }
  return false;
}

std::uint32_t PointsKept(const Device& device) {
  std::uint32_t end = 0;
  for (const NumberRange& r : device.ranges) {
    if (r.last >= r.first) end = std::max(end, r.last + 1);
  }
  return end;
}

bool WideDevices(Series series) {
  return series == Series::kIqR;
}

}  // namespace telvaro::mc
