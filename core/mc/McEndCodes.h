#pragma once

#include <cstdint>
#include <span>

#include "McTypes.h"

namespace telvaro::mc {

// What an end code (3E, 4E) or completion code (1E) says; the words for each are in the
// texts table.
enum class EndMeaning {
  kUnknown,            // a code the table does not have
  kAsciiNotHex,        // C050 / 54: ASCII data that cannot be converted to binary
  kPointsOutOfRange,   // C051..C054: the number of points is outside the allowed range
  kBeyondLastDevice,   // C056: the read passes the device's last number
  kLengthAfterAscii,   // C058: the request's length does not match its characters
  kCommandUnknown,     // C059 / 50: command or subcommand unknown, or not for this CPU
  kDeviceCannotRead,   // C05B: the CPU cannot read the device
  kRequestContent,     // C05C: e.g. bit units asked of a word device
  kNotExecutable,      // C05F: the request cannot be executed on this CPU
  kRequestLength,      // C061: the request's data length does not match its bytes
  kCpuDeviceRange,     // 4031: the CPU refused the device range
  kDeviceDesignation,  // 56 (1E): the device is not one the module has
  kPointsOrLength,     // 57 (1E): too many points, past the last number, or a wrong length
  kHeadOrUnits,        // 58 (1E): head outside the range, or a unit the device lacks
  kPlcCannotProcess,   // 5B (1E): the PLC cannot process it; the abnormal code follows
};

struct EndCodeRow {
  bool oneE;  // a 1E completion code (1 byte) rather than a 3E/4E end code
  std::uint16_t code;
  EndMeaning meaning;
};

std::span<const EndCodeRow> EndCodes();
EndMeaning MeaningOf(Frame frame, std::uint16_t code);

// The codes the simulator answers with, named once for the codec's both sides.
namespace end_code {
inline constexpr std::uint16_t kAsciiNotHex = 0xC050;
inline constexpr std::uint16_t kPointsOutOfRange = 0xC051;
inline constexpr std::uint16_t kBeyondLastDevice = 0xC056;
inline constexpr std::uint16_t kCommandUnknown = 0xC059;
inline constexpr std::uint16_t kDeviceCannotRead = 0xC05B;
inline constexpr std::uint16_t kRequestContent = 0xC05C;
inline constexpr std::uint16_t kRequestLength = 0xC061;
}  // namespace end_code
namespace completion {
inline constexpr std::uint8_t kSubheaderUnknown = 0x50;
inline constexpr std::uint8_t kAsciiNotHex = 0x54;
inline constexpr std::uint8_t kDeviceDesignation = 0x56;
inline constexpr std::uint8_t kPointsOrLength = 0x57;
inline constexpr std::uint8_t kHeadOrUnits = 0x58;
inline constexpr std::uint8_t kPlcCannotProcess = 0x5B;
inline constexpr std::uint8_t kAbnormalPcNumber = 0x10;  // after 5B: PC number error
}  // namespace completion

}  // namespace telvaro::mc
