#include "collector/QueueLimit.h"

#include <algorithm>

namespace telvaro::collector {

std::uint64_t QueueLimit::SegmentFor(std::uint64_t limitBytes) {
  constexpr std::uint64_t kSmallest = 256 * 1024, kLargest = 4 * 1024 * 1024;
  return std::clamp(limitBytes / 8, kSmallest, kLargest);
}

bool QueueLimit::Dropping(std::size_t module) {
  if (module >= over_.size()) over_.resize(module + 1, false);
  if (over_[module]) return false;
  over_[module] = true;
  return true;
}

void QueueLimit::Relieve(std::uint64_t bytes) {
  if (bytes + segment_ <= limit_) over_.assign(over_.size(), false);
}

}  // namespace telvaro::collector
