#include "McEndCodes.h"

namespace telvaro::mc {

namespace {

constexpr EndCodeRow kRows[] = {
    {false, 0xC050, EndMeaning::kAsciiNotHex},      {false, 0xC051, EndMeaning::kPointsOutOfRange},
    {false, 0xC052, EndMeaning::kPointsOutOfRange}, {false, 0xC053, EndMeaning::kPointsOutOfRange},
    {false, 0xC054, EndMeaning::kPointsOutOfRange}, {false, 0xC056, EndMeaning::kBeyondLastDevice},
    {false, 0xC058, EndMeaning::kLengthAfterAscii}, {false, 0xC059, EndMeaning::kCommandUnknown},
    {false, 0xC05B, EndMeaning::kDeviceCannotRead}, {false, 0xC05C, EndMeaning::kRequestContent},
    {false, 0xC05F, EndMeaning::kNotExecutable},    {false, 0xC061, EndMeaning::kRequestLength},
    {false, 0x4031, EndMeaning::kCpuDeviceRange},   {true, 0x50, EndMeaning::kCommandUnknown},
    {true, 0x54, EndMeaning::kAsciiNotHex},         {true, 0x56, EndMeaning::kDeviceDesignation},
    {true, 0x57, EndMeaning::kPointsOrLength},      {true, 0x58, EndMeaning::kHeadOrUnits},
    {true, 0x5B, EndMeaning::kPlcCannotProcess},
};

}  // namespace

std::span<const EndCodeRow> EndCodes() {
  return kRows;
}

EndMeaning MeaningOf(Frame frame, std::uint16_t code) {
  const bool oneE = frame == Frame::k1E;
  for (const EndCodeRow& row : kRows) {
    if (row.oneE == oneE && row.code == code) return row.meaning;
  }
  return EndMeaning::kUnknown;
}

}  // namespace telvaro::mc
