#include "present/ValuesTicks.h"

#include <algorithm>

namespace telvaro {

int TickSet::SlotOf(int word) const {
  const auto it = std::find(slots_.begin(), slots_.end(), word);
  return it == slots_.end() || word < 0 ? -1 : static_cast<int>(it - slots_.begin());
}

bool TickSet::Set(int word, bool ticked) {
  if (word < 0) return false;
  const int slot = SlotOf(word);
  if (!ticked) {
    if (slot >= 0) slots_[static_cast<std::size_t>(slot)] = -1;
    return true;
  }
  if (slot >= 0) return true;
  const auto free = std::find(slots_.begin(), slots_.end(), -1);
  if (free == slots_.end()) return false;
  *free = word;
  return true;
}

void TickSet::Reset(int words) {
  slots_.fill(-1);
  if (words > 0) slots_[0] = 0;
}

void TickSet::Limit(int words) {
  for (int& word : slots_) {
    if (word >= words) word = -1;
  }
}

std::vector<std::pair<int, int>> TickSet::Ticks() const {
  std::vector<std::pair<int, int>> ticks;
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
    if (slots_[slot] >= 0) ticks.emplace_back(slots_[slot], static_cast<int>(slot));
  }
  return ticks;
}

}  // namespace telvaro
