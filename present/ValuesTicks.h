#pragma once

#include <array>
#include <utility>
#include <vector>

namespace telvaro {

// Trends drawn at once.
inline constexpr int kMaxTicked = 8;

// The words whose trends are drawn, each in a colour slot of its own that it
// keeps while it stays ticked.
class TickSet {
 public:
  TickSet() { slots_.fill(-1); }
  // The word's slot, or -1 when it is not ticked.
  int SlotOf(int word) const;
  bool Ticked(int word) const { return SlotOf(word) >= 0; }
  // False when a ninth word would be ticked; nothing changes then.
  bool Set(int word, bool ticked);
  // The first word alone, or none when there are no words.
  void Reset(int words);
  // Unticks words at or past `words`.
  void Limit(int words);
  // Ticked words in slot order, with their slots.
  std::vector<std::pair<int, int>> Ticks() const;

 private:
  std::array<int, kMaxTicked> slots_;
};

}  // namespace telvaro
