#pragma once

// One reading of the local clock as the collector stamps a reply: the CSV line's date and
// time, and the milliseconds and UTC offset that the published time adds to them.

#include <cstdint>
#include <string>

#include "core/Interfaces.h"

namespace telvaro::collector {

struct ReadingTime {
  LocalTime local;
  int millisecond = 0;
  int utcOffsetMinutes = 0;  // east of UTC is positive
};

class IReadingClock {
 public:
  virtual ~IReadingClock() = default;
  virtual ReadingTime Now() = 0;
};

// The system's clock, shifted by whole seconds for a test clock (0 otherwise).
class SystemReadingClock final : public IReadingClock {
 public:
  explicit SystemReadingClock(std::int64_t shiftSeconds = 0) : shift_(shiftSeconds) {}
  ReadingTime Now() override;

 private:
  std::int64_t shift_;
};

// The environment variable that starts the collector's clock at a given local time.
inline constexpr const char* kTestClockVariable = "TELVARO_TEST_CLOCK";

// "2026-12-17T14:35:25.120+09:00"
std::string IsoTime(const ReadingTime& time);

bool SameDay(const LocalTime& a, const LocalTime& b);

}  // namespace telvaro::collector
