#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace telvaro::mc {

enum class Series { kQ, kL, kIqR, kIqF, kFx3 };
enum class Frame { k3E, k4E, k1E };
enum class Code { kBinary, kAscii };

// "Q", "L", "iQ-R", "iQ-F", "FX3"; "3E", "4E", "1E"; "Binary", "ASCII".
std::string_view SeriesName(Series series);
std::optional<Series> SeriesNamed(std::string_view name);
std::string_view FrameName(Frame frame);
std::optional<Frame> FrameNamed(std::string_view name);
std::string_view CodeName(Code code);
std::optional<Code> CodeNamed(std::string_view name);

// Whether the family's Ethernet modules answer the frame at all.
bool Speaks(Series series, Frame frame);

enum class Base : std::uint8_t { kOctal = 8, kDecimal = 10, kHexadecimal = 16 };

struct NumberRange {
  std::uint32_t first;
  std::uint32_t last;
};

struct Device {
  std::string_view symbol;  // as the engineering tool writes it: D, SM, LTN
  // 1 byte on Q/L/iQ-F, 2 bytes on iQ-R; on 1E the device's two letters (D = 4420).
  std::uint16_t code;
  std::string_view ascii;  // the code in ASCII frames: "D*", "D***", "4420"
  bool bit;
  Base base;
  // The numbers the simulator's memory has (one or two spans, the second empty when last <
  // first); on FX3 they are the module's own fixed ranges.
  std::array<NumberRange, 2> ranges;
  // Words per point in a read in word units: long timers carry 4, long counters 2.
  std::uint8_t wordsPerPoint = 1;
};

// Every device of the family, in the order of its help text.
std::span<const Device> DevicesOf(Series series);
const Device* DeviceBySymbol(Series series, std::string_view symbol);
const Device* DeviceByCode(Series series, std::uint16_t code);
// Whether `number` .. `number + count - 1` lie in one of the device's ranges.
bool InRange(const Device& device, std::uint64_t number, std::uint64_t count);
// The number of points from 0 that the simulator keeps for the device.
std::uint32_t PointsKept(const Device& device);

// iQ-R requests carry 4-byte numbers and 2-byte codes; the others 3 bytes and 1 byte.
bool WideDevices(Series series);

}  // namespace telvaro::mc
