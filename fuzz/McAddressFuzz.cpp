// The device-address parser on any text for every family: never a crash; a good address is
// of the family, in its device's range, and prints back to text that parses to it again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/mc/McAddress.h"
#include "fuzz/FuzzInput.h"

namespace {

namespace mc = telvaro::mc;

using telvaro::fuzzing::Fail;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  telvaro::fuzzing::FuzzInput input(data, size);
  const auto series = static_cast<mc::Series>(input.Byte() % 5);
  const std::string text(input.RestAsText());
  const mc::ParsedAddress parsed = mc::ParseAddress(series, text);
  if (!parsed.Good()) return 0;
  const mc::Device* device = parsed.address.device;
  if (device == nullptr || mc::DeviceBySymbol(series, device->symbol) != device) {
    Fail("a device of another family");
  }
  if (!mc::InRange(*device, parsed.address.number, 1)) Fail("a number outside the range");
  const std::string printed = mc::FormatAddress(parsed.address);
  const mc::ParsedAddress again = mc::ParseAddress(series, printed);
  if (!again.Good() || !(again.address == parsed.address)) Fail("printed form reads otherwise");
  // Only leading zeros may differ between the text and its printed form.
  if (printed.size() > text.size()) Fail("printed form longer than the text");
  return 0;
}
