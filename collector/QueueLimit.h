#pragma once

// QueueLimitMB over all the modules' journals: past it the oldest unacknowledged readings
// leave, taken from the module that holds most (with modules alike, the oldest of all), and
// each module says so once per passing, until the queue has drained below the limit.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "collector/Journal.h"

namespace telvaro::collector {

class QueueLimit {
 public:
  QueueLimit(std::uint64_t limitBytes, std::size_t modules)
      : limit_(limitBytes), over_(modules, false) {}

  // Drops until the journals hold no more than the limit; the modules that began dropping
  // with this passing, to be logged and published.
  std::vector<std::size_t> Hold(const std::vector<Journal*>& journals);
  // After acknowledgements: below the limit again, the next passing is told again.
  void Relieve(const std::vector<Journal*>& journals);

 private:
  static std::uint64_t Total(const std::vector<Journal*>& journals);

  std::uint64_t limit_;
  std::vector<bool> over_;
};

}  // namespace telvaro::collector
