#include "BatchRead.h"

namespace plcsim {

namespace {

// Head device number (3), device code (1), number of points (2).
constexpr std::size_t kReadBodyLength = 6;

}  // namespace

ReadResult ServeBatchRead(const Request& request, const DeviceMemory& memory) {
  if (request.command != kBatchReadCommand || request.subcommand != kWordUnits) {
    return {end_code::kBadCommand, {}};
  }
  const auto& b = request.body;
  if (b.size() != kReadBodyLength) return {end_code::kLengthMismatch, {}};
  const std::uint32_t head = b[0] | (b[1] << 8) | (b[2] << 16);
  const DeviceArea* area = FindByCode(b[3]);
  const std::uint32_t points = b[4] | (b[5] << 8);
  if (area == nullptr) return {end_code::kBadDevice, {}};
  if (points == 0 || points > kMaxReadPoints) return {end_code::kPointsOutOfRange, {}};
  if (!DeviceMemory::Fits(*area, head, points)) return {end_code::kBeyondDeviceRange, {}};
  return {end_code::kOk, memory.Read(*area, head, points)};
}

}  // namespace plcsim
