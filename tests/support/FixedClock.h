#pragma once

#include "core/Interfaces.h"

namespace telvaro::testing_support {

// A clock that stands still (2004-01-03 14:05:09 unless told otherwise) and counts its readings.
class FixedClock final : public IClock {
 public:
  FixedClock() = default;
  explicit FixedClock(LocalTime time) : now(time) {}
  LocalTime Now() override {
    ++readings;
    return now;
  }

  LocalTime now{2004, 1, 3, 14, 5, 9};
  int readings = 0;
};

}  // namespace telvaro::testing_support
