// The simulator's command line: any arguments either parse or give an error text, and
// whatever parses binds a loopback address only, on ports that exist.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "tools/plcsim/DeviceMemory.h"
#include "tools/plcsim/Options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Arguments are separated by NUL bytes, as in argv.
  std::vector<std::string> args(1);
  for (const std::uint8_t byte : telvaro::fuzzing::FuzzInput(data, size).Rest()) {
    if (byte == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(byte);
    }
  }
  const plcsim::ParsedOptions parsed = plcsim::ParseOptions(args);
  if (!parsed.options) {
    if (parsed.error.empty()) {
      std::fprintf(stderr, "refused without a reason\n");
      std::abort();
    }
    return 0;
  }
  if ((parsed.options->bindAddress >> 24) != 127) {
    std::fprintf(stderr, "would bind outside loopback\n");
    std::abort();
  }
  const plcsim::Options& o = *parsed.options;
  if (o.modules == 0 || (o.port != 0 && o.port + std::uint64_t{o.modules} - 1 > 65535)) {
    std::fprintf(stderr, "modules past the last port\n");
    std::abort();
  }
  for (const auto& preset : parsed.options->presets) {
    if (preset.area == nullptr ||
        !plcsim::DeviceMemory::Fits(*preset.area, preset.head, preset.words.size())) {
      std::fprintf(stderr, "a preset outside its device\n");
      std::abort();
    }
  }
  return 0;
}
