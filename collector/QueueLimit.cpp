#include "collector/QueueLimit.h"

namespace telvaro::collector {

std::uint64_t QueueLimit::Total(const std::vector<Journal*>& journals) {
  std::uint64_t total = 0;
  for (const Journal* journal : journals) total += journal->PendingBytes();
  return total;
}

std::vector<std::size_t> QueueLimit::Hold(const std::vector<Journal*>& journals) {
  std::vector<std::size_t> began;
  std::uint64_t total = Total(journals);
  while (total > limit_) {
    std::size_t victim = 0;
    for (std::size_t i = 1; i < journals.size(); ++i) {
      if (journals[i]->PendingBytes() > journals[victim]->PendingBytes()) victim = i;
    }
    const std::uint64_t before = journals[victim]->PendingBytes();
    if (!journals[victim]->DropOldest()) break;
    total -= before - journals[victim]->PendingBytes();
    if (!over_[victim]) {
      over_[victim] = true;
      began.push_back(victim);
    }
  }
  return began;
}

void QueueLimit::Relieve(const std::vector<Journal*>& journals) {
  if (Total(journals) < limit_) over_.assign(over_.size(), false);
}

}  // namespace telvaro::collector
