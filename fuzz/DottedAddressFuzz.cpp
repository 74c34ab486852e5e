// The dotted-address parser against a plain reading of the rule: four decimal numbers
// 0 to 255 joined by dots, leading zeros decimal, nothing else; all ones counts as a name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "runtime/UdpEndpoint.h"

namespace {

std::optional<std::uint32_t> Reference(const std::string& text) {
  std::uint32_t address = 0;
  int parts = 0;
  std::string digits;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (digits.empty() || ++parts > 4) return std::nullopt;
      const std::size_t first = digits.find_first_not_of('0');
      const std::string significant = first == std::string::npos ? "0" : digits.substr(first);
      if (significant.size() > 3 || std::stoi(significant) > 255) return std::nullopt;
      address = (address << 8) | static_cast<std::uint32_t>(std::stoi(significant));
      digits.clear();
    } else if (text[i] >= '0' && text[i] <= '9') {
      digits += text[i];
    } else {
      return std::nullopt;
    }
  }
  if (parts != 4 || address == 0xFFFFFFFFu) return std::nullopt;
  return address;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (telvaro::ParseDottedAddress(text) != Reference(text)) {
    std::fprintf(stderr, "parser and rule disagree\n");
    std::abort();
  }
  return 0;
}
