#include "DeviceTable.h"

#include <algorithm>

namespace plcsim {

// Sizes follow a Q-series universal CPU's default device allocation; retentive timers default
// to 0 points there, raised to 16 so every area can be read.
const std::array<DeviceArea, kDeviceAreaCount> kDeviceAreas = {{
    {"SM", 0x91, true, 2048},   {"SD", 0xA9, false, 2048}, {"X", 0x9C, true, 8192},
    {"Y", 0x9D, true, 8192},    {"M", 0x90, true, 8192},   {"L", 0x92, true, 8192},
    {"F", 0x93, true, 2048},    {"V", 0x94, true, 2048},   {"B", 0xA0, true, 8192},
    {"D", 0xA8, false, 12288},  {"W", 0xB4, false, 8192},  {"TS", 0xC1, true, 2048},
    {"TC", 0xC0, true, 2048},   {"TN", 0xC2, false, 2048}, {"SS", 0xC7, true, 16},
    {"SC", 0xC6, true, 16},     {"SN", 0xC8, false, 16},   {"CS", 0xC4, true, 1024},
    {"CC", 0xC3, true, 1024},   {"CN", 0xC5, false, 1024}, {"SB", 0xA1, true, 2048},
    {"SW", 0xB5, false, 2048},  {"S", 0x98, true, 8192},   {"DX", 0xA2, true, 8192},
    {"DY", 0xA3, true, 8192},   {"Z", 0xCC, false, 20},    {"R", 0xAF, false, 32768},
    {"ZR", 0xB0, false, 65536},
}};

const DeviceArea* FindByCode(std::uint8_t code) {
  auto it = std::find_if(kDeviceAreas.begin(), kDeviceAreas.end(),
                         [code](const DeviceArea& a) { return a.code == code; });
  return it == kDeviceAreas.end() ? nullptr : &*it;
}

const DeviceArea* FindBySymbol(std::string_view symbol) {
  auto it = std::find_if(kDeviceAreas.begin(), kDeviceAreas.end(),
                         [symbol](const DeviceArea& a) { return a.symbol == symbol; });
  return it == kDeviceAreas.end() ? nullptr : &*it;
}

}  // namespace plcsim
