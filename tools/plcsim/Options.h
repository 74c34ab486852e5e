#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/mc/McTypes.h"

namespace plcsim {

// One --set: words written from a head device number.
struct MemoryPreset {
  const telvaro::mc::Device* area;
  std::uint32_t head;
  std::vector<std::uint16_t> words;
};

struct Options {
  std::uint32_t bindAddress = 0x7F000001;  // host order
  std::uint16_t port = 5000;
  // Modules served at once, on ports port..port+modules-1 (each on a free port when port is 0).
  std::uint32_t modules = 1;
  telvaro::mc::Series series = telvaro::mc::Series::kQ;
  bool tcp = false;              // listen on TCP instead of UDP
  bool ascii = false;            // the port's code: ASCII instead of binary
  std::uint32_t closeAfter = 0;  // TCP: close each connection after this many replies; 0: never
  std::chrono::milliseconds refuseFor{0};  // TCP: refuse connections this long after start
  std::vector<MemoryPreset> presets;
  std::vector<std::string> presetTexts;  // the --set values as given, read into presets
  std::uint32_t dropEvery = 0;           // 0: never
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
