#pragma once

#include "core/Interfaces.h"
#include "core/Trend.h"

namespace telvaro::testing_support {

// A clock that stands still (2004-01-03 14:05:09 unless told otherwise), or moves on by
// `stepSeconds` after each reading, and counts its readings.
class FixedClock final : public IClock {
 public:
  FixedClock() = default;
  explicit FixedClock(LocalTime time) : now(time) {}
  LocalTime Now() override {
    ++readings;
    const LocalTime reading = now;
    if (stepSeconds != 0) now = LocalTimeOf(SecondsOf(now) + stepSeconds);
    return reading;
  }

  LocalTime now{2004, 1, 3, 14, 5, 9};
  int stepSeconds = 0;
  int readings = 0;
};

}  // namespace telvaro::testing_support
