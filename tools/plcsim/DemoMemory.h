#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "DeviceMemory.h"
#include "Options.h"

namespace plcsim {

// Fixed patterns that a user recognises in the monitor's log, written before the --set presets.
void LoadDemoPatterns(DeviceMemory& memory);

// Points that move while the simulator runs: D0 counts requests, D1 seconds, and a few
// system and bit devices tick so that bit reads visibly change.
class LiveDevices {
 public:
  // Takes D0 and D1 as they are after the presets as the bases they count from; any other live
  // point that a preset wrote stays as the preset left it.
  LiveDevices(const DeviceMemory& memory, const std::vector<MemoryPreset>& presets);

  // `requestNumber` counts 3E requests from 1, the current one included.
  void Update(DeviceMemory& memory, std::uint32_t requestNumber,
              std::chrono::milliseconds sinceStart) const;

 private:
  std::uint16_t requestBase_;
  std::uint16_t secondsBase_;
  bool walkingBitPinned_;
  bool clockBitPinned_;
  bool secondsRegisterPinned_;
};

}  // namespace plcsim
