#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DeviceTable.h"

namespace plcsim {

// One --set: words written from a head device number.
struct MemoryPreset {
  const DeviceArea* area;
  std::uint32_t head;
  std::vector<std::uint16_t> words;
};

struct Options {
  std::uint32_t bindAddress = 0x7F000001;  // host order
  std::uint16_t port = 5000;
  // Modules served at once, on ports port..port+modules-1 (each on a free port when port is 0).
  std::uint32_t modules = 1;
  std::vector<MemoryPreset> presets;
  std::uint32_t dropEvery = 0;  // 0: never
  std::chrono::milliseconds delay{0};
  std::optional<std::uint16_t> endCode;
  std::uint32_t fewerWords = 0;
  bool duplicate = false;
  bool otherPort = false;
  bool oversize = false;
  std::optional<std::chrono::milliseconds> lifetime;
  bool verbose = false;
  bool help = false;
};

struct ParsedOptions {
  std::optional<Options> options;
  std::string error;  // set when options is empty
};

ParsedOptions ParseOptions(const std::vector<std::string>& args);
std::string UsageText();
std::string FormatAddress(std::uint32_t hostOrder);

}  // namespace plcsim
