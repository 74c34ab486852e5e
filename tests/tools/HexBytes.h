#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace plcsim_test {

using Bytes = std::vector<std::uint8_t>;

// "50 00 0C" -> bytes; spaces are optional.
inline Bytes FromHex(std::string_view text) {
  Bytes out;
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits += c;
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Upper case, single spaces: the form failures are easiest to read in.
inline std::string ToHex(const Bytes& bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    char cell[4];
    std::snprintf(cell, sizeof cell, out.empty() ? "%02X" : " %02X", b);
    out += cell;
  }
  return out;
}

inline std::string Normalized(std::string_view hex) {
  return ToHex(FromHex(hex));
}

}  // namespace plcsim_test
