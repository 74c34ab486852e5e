#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace telvaro::mc::testing_bytes {

// "50 00 0C" -> bytes; text in quotes is taken as ASCII characters: "'5000' 00".
inline std::vector<std::uint8_t> Wire(std::string_view text) {
  std::vector<std::uint8_t> out;
  bool quoted = false;
  std::string digits;
  for (const char c : text) {
    if (c == '\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted) {
      out.push_back(static_cast<std::uint8_t>(c));
      continue;
    }
    if (c == ' ') continue;
    digits += c;
    if (digits.size() == 2) {
      out.push_back(static_cast<std::uint8_t>(std::stoul(digits, nullptr, 16)));
      digits.clear();
    }
  }
  return out;
}

inline std::string Shown(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (const std::uint8_t b : bytes) {
    char cell[4];
    std::snprintf(cell, sizeof cell, out.empty() ? "%02X" : " %02X", b);
    out += cell;
  }
  return out;
}

}  // namespace telvaro::mc::testing_bytes
