#pragma once

#include <cstdint>
#include <string>

#include "Interfaces.h"

namespace telvaro {

// The device that word `word` of a batch read comes from, written as the
// controller's own tools write it: D100, X1F0, SW1A. Kind and head are what the
// request carried; a bit device gives 16 points a word. A device code outside
// the table has no symbol and gets "?" and a decimal number.
std::string DeviceLabel(const RequestedDevices& devices, int word);

}  // namespace telvaro
