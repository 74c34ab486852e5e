#include "DemoMemory.h"

#include <array>
#include <string_view>

namespace plcsim {

namespace {

// The walking bit runs along M0..M15.
constexpr std::uint32_t kWalkingBits = 16;
constexpr std::uint32_t kAlwaysOn = 400;        // SM400
constexpr std::uint32_t kOneSecondClock = 412;  // SM412, and SD412 counts its seconds

bool Covers(const std::vector<MemoryPreset>& presets, const Device* area, std::uint32_t first,
            std::uint32_t count) {
  for (const MemoryPreset& p : presets) {
    if (area == nullptr || p.area != area) continue;
    const std::uint64_t span = (area->bit ? 16u : 1u) * std::uint64_t{p.words.size()};
    if (p.head < first + count && first < p.head + span) return true;
  }
  return false;
}

// A family without the device, or with fewer points, goes without that pattern.
void Put(DeviceMemory& memory, const char* symbol, std::uint32_t head,
         std::initializer_list<std::int32_t> values) {
  std::vector<std::uint16_t> words;
  for (std::int32_t v : values) words.push_back(static_cast<std::uint16_t>(v));
  const Device* device = memory.Find(symbol);
  if (device != nullptr && DeviceMemory::Fits(*device, head, words.size())) {
    memory.Write(*device, head, words);
  }
}

void SetBit(DeviceMemory& memory, const Device* area, std::uint32_t point, bool on) {
  if (area == nullptr || !DeviceMemory::Fits(*area, point - point % 16, 1)) return;
  // A one-word write would touch the next 15 points too, so merge into what is there.
  const std::uint32_t head = point - point % 16;
  std::uint16_t word = memory.Word(*area, head);
  const auto mask = static_cast<std::uint16_t>(1u << (point % 16));
  word = static_cast<std::uint16_t>(on ? (word | mask) : (word & ~mask));
  memory.SetWord(*area, head, word);
}

}  // namespace

void LoadDemoPatterns(DeviceMemory& memory) {
  Put(memory, "D", 2, {1234, -1, -32768, 32767, 0x1234, 0, 100, -100});
  Put(memory, "X", 0, {0x00A5});
  Put(memory, "Y", 0, {0x8001});
  Put(memory, "W", 0, {0x0001, 0x0010, 0x0100, 0x1000});
  Put(memory, "R", 0, {100, 200, 300, 400});
  Put(memory, "TN", 0, {10, 20, 30});
  Put(memory, "CN", 0, {1, 2, 3});
  Put(memory, "ZR", 65535, {0x7FFF});
  SetBit(memory, memory.Find("SM"), kAlwaysOn, true);
}

LiveDevices::LiveDevices(const DeviceMemory& memory, const std::vector<MemoryPreset>& presets)
    : requestBase_(memory.Word(*memory.Find("D"), 0)),
      secondsBase_(memory.Word(*memory.Find("D"), 1)),
      walkingBitPinned_(Covers(presets, memory.Find("M"), 0, kWalkingBits)),
      clockBitPinned_(Covers(presets, memory.Find("SM"), kOneSecondClock, 1)),
      secondsRegisterPinned_(Covers(presets, memory.Find("SD"), kOneSecondClock, 1)) {}

void LiveDevices::Update(DeviceMemory& memory, std::uint32_t requestNumber,
                         std::chrono::milliseconds sinceStart) const {
  const auto seconds = static_cast<std::uint32_t>(sinceStart.count() / 1000);
  const Device& d = *memory.Find("D");
  memory.SetWord(d, 0, static_cast<std::uint16_t>(requestBase_ + requestNumber));
  memory.SetWord(d, 1, static_cast<std::uint16_t>(secondsBase_ + seconds));
  if (!walkingBitPinned_) {
    memory.SetWord(*memory.Find("M"), 0,
                   static_cast<std::uint16_t>(1u << (seconds % kWalkingBits)));
  }
  if (!clockBitPinned_) {
    // The 1-second clock is off for the first half of each second and on for the second.
    SetBit(memory, memory.Find("SM"), kOneSecondClock, sinceStart.count() % 1000 >= 500);
  }
  const Device* sd = memory.Find("SD");
  if (!secondsRegisterPinned_ && sd != nullptr) {
    memory.SetWord(*sd, kOneSecondClock, static_cast<std::uint16_t>(seconds));
  }
}

}  // namespace plcsim
