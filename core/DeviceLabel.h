#pragma once

#include <cstdint>
#include <string>

namespace telvaro {

// The device that word `word` of a batch read comes from, written as the
// controller's own tools write it: D100, X1F0, SW1A. The head is the number
// the request carries (its low 16 bits); a bit device gives 16 points a word.
// A kind outside the table has no symbol and gets "?" and a decimal number.
std::string DeviceLabel(std::int32_t deviceName, std::int32_t deviceStart, int word);

}  // namespace telvaro
