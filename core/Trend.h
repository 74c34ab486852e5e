#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CsvLog.h"
#include "Settings.h"

namespace telvaro {

// How far back the live trend reaches at least. Its time axis moves on a
// whole step at a time, so that between steps only the newest readings need
// drawing: it spans kTrendSeconds + kTrendStep.
inline constexpr std::int64_t kTrendSeconds = 600;
inline constexpr std::int64_t kTrendStep = 60;

// A local clock reading as seconds from 1970-01-01 00:00:00 of the same clock (no zone).
std::int64_t SecondsOf(const LocalTime& time);
LocalTime LocalTimeOf(std::int64_t seconds);
// a / b rounded down, for times before 1970 as well.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b);

// The poll interval in whole seconds, at least 1, from the interval timer's milliseconds.
std::int64_t IntervalSeconds(std::uint32_t intervalMs);

// Replies come one interval apart; a step of two intervals or more (or a clock
// set back) means a reply went missing, and the trend breaks there.
bool Joins(std::int64_t step, std::int64_t intervalSeconds);

// Readings of one word from `first` to `last` (seconds), between min and max.
struct Stretch {
  std::int64_t first = 0, last = 0;
  std::int16_t min = 0, max = 0;
  bool joined = false;  // no reply missing since the stretch before
};

// "2004-01-03 14:05:10", the CSV line's date and time.
std::string FormatLocalTime(const LocalTime& time);

}  // namespace telvaro

namespace telvaro {

// What the values window shows: rows of words, each with its latest value and trend.
class IValuesSource {
 public:
  virtual ~IValuesSource() = default;
  virtual int Rows() const = 0;
  // The row's device, D100 or X1F0; empty when the source does not know it.
  virtual std::string Label(int row) const = 0;
  // Empty when the latest line did not carry the row's word.
  virtual std::optional<std::int16_t> Value(int row) const = 0;
  // The latest line's clock reading; empty before the first line.
  virtual std::optional<LocalTime> Time() const = 0;
  // The seconds the trend spans, first and last.
  virtual std::pair<std::int64_t, std::int64_t> Span() const = 0;
  // The row's readings in time order.
  virtual std::vector<Stretch> Trend(int row) const = 0;
};

}  // namespace telvaro
