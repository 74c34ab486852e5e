#pragma once

// The trend plot's scales: one min/max column per pixel, a value axis on whole steps,
// and time marks with their labels.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/Trend.h"

namespace telvaro {

// One pixel column of a trend.
struct Column {
  bool present = false;
  bool joined = false;  // to the present column before it
  std::int16_t min = 0, max = 0;
  bool operator==(const Column&) const = default;
};

// Stretches in time order folded into `columns` equal slices of [from, to]: a min/max
// envelope, so a plot draws one column per pixel however many readings there are.
// Stretches outside the span are left out. One stretch at a time, so that a new reading
// changes only the columns it falls in.
class Envelope {
 public:
  Envelope(std::int64_t from, std::int64_t to, int columns);
  // The first and last column the stretch fell in; none when it lies outside the span.
  struct Touched {
    int first = 0, last = -1;
  };
  Touched Fold(const Stretch& s);
  const std::vector<Column>& Columns() const { return columns_; }

 private:
  std::int64_t from_, to_;
  std::vector<Column> columns_;
  bool previousKept_ = false;
  int previous_ = -1;
};

std::vector<Column> Downsample(std::span<const Stretch> stretches, std::int64_t from,
                               std::int64_t to, int columns);

// The value axis for readings from low to high: it ends on whole steps (1, 2 or
// 5 times a power of ten) with at most maxTicks marks, so it moves only when a
// reading passes a step, not with every new extreme.
struct ValueAxis {
  std::int64_t bottom = 0, top = 1, step = 1;
  bool operator==(const ValueAxis&) const = default;
};
ValueAxis FitValueAxis(int low, int high, int maxTicks);

// Times on whole seconds, minutes, hours or days covering [from, to], at most maxTicks.
struct TimeTicks {
  std::int64_t step = 1;
  std::vector<std::int64_t> at;
};
TimeTicks MakeTimeTicks(std::int64_t from, std::int64_t to, int maxTicks);

// How the marks of a time axis read: "14:05:10" for steps under a minute, "14:05" under a
// day ("01-03 14:05" when the span has more than one day), "01-03" for days, and
// "2004-01-03" when the span reaches into another year.
enum class TimeLabels { kSeconds, kMinutes, kDaysAndMinutes, kDays, kYears };
TimeLabels TimeLabelsFor(std::int64_t step, std::int64_t from, std::int64_t to);
std::string TimeTickLabel(std::int64_t seconds, TimeLabels labels);

}  // namespace telvaro
