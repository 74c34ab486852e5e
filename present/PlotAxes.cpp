#include "present/PlotAxes.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace telvaro {

namespace {

constexpr std::int64_t kDay = 86400;

}  // namespace

Envelope::Envelope(std::int64_t from, std::int64_t to, int columns)
    : from_(from), to_(to), columns_(static_cast<std::size_t>(std::max(columns, 0))) {}

Envelope::Touched Envelope::Fold(const Stretch& s) {
  if (columns_.empty() || to_ < from_ || s.last < from_ || s.first > to_) {
    previousKept_ = false;
    return {};
  }
  const std::int64_t span = to_ - from_ + 1;
  const auto count = static_cast<std::int64_t>(columns_.size());
  const auto columnOf = [&](std::int64_t t) {
    return static_cast<int>((t - from_) * count / span);
  };
  const int first = columnOf(std::max(s.first, from_));
  const int last = columnOf(std::min(s.last, to_));
  for (int c = first; c <= last; ++c) {
    Column& column = columns_[static_cast<std::size_t>(c)];
    if (!column.present) {
      column = {true, c > first || (s.joined && previousKept_ && previous_ < c), s.min, s.max};
    } else {
      column.min = std::min(column.min, s.min);
      column.max = std::max(column.max, s.max);
    }
  }
  previous_ = last;
  previousKept_ = true;
  return {first, last};
}

std::vector<Column> Downsample(std::span<const Stretch> stretches, std::int64_t from,
                               std::int64_t to, int columns) {
  Envelope envelope(from, to, columns);
  for (const Stretch& s : stretches) envelope.Fold(s);
  return envelope.Columns();
}

ValueAxis FitValueAxis(int low, int high, int maxTicks) {
  if (high < low) std::swap(low, high);
  if (low == high) --low, ++high;
  const std::int64_t intervals = std::max(1, maxTicks - 1);
  for (std::int64_t power = 1;; power *= 10) {
    for (const std::int64_t factor : {1, 2, 5}) {
      const std::int64_t step = factor * power;
      const std::int64_t bottom = FloorDiv(low, step), top = -FloorDiv(-high, step);
      if (top - bottom <= intervals) return {bottom * step, top * step, step};
    }
  }
}

TimeTicks MakeTimeTicks(std::int64_t from, std::int64_t to, int maxTicks) {
  static constexpr std::int64_t kSteps[] = {1,        2,        5,        10,        15,       30,
                                            60,       120,      300,      600,       900,      1800,
                                            3600,     7200,     10800,    21600,     43200,    kDay,
                                            2 * kDay, 5 * kDay, 7 * kDay, 14 * kDay, 30 * kDay};
  TimeTicks ticks;
  if (to < from || maxTicks < 1) return ticks;
  std::int64_t step = kSteps[0];
  for (std::size_t i = 0;; ++i) {
    step = i < std::size(kSteps) ? kSteps[i] : step * 2;
    const std::int64_t first = FloorDiv(from + step - 1, step), last = FloorDiv(to, step);
    if (last - first + 1 <= maxTicks) {
      ticks.step = step;
      for (std::int64_t k = first; k <= last; ++k) ticks.at.push_back(k * step);
      return ticks;
    }
  }
}

TimeLabels TimeLabelsFor(std::int64_t step, std::int64_t from, std::int64_t to) {
  if (step < 60) return TimeLabels::kSeconds;
  if (step < kDay) return to - from > kDay ? TimeLabels::kDaysAndMinutes : TimeLabels::kMinutes;
  return LocalTimeOf(from).year != LocalTimeOf(to).year ? TimeLabels::kYears : TimeLabels::kDays;
}

std::string TimeTickLabel(std::int64_t seconds, TimeLabels labels) {
  const LocalTime t = LocalTimeOf(seconds);
  char text[48];
  switch (labels) {
    case TimeLabels::kSeconds:
      std::snprintf(text, sizeof text, "%2.2d:%2.2d:%2.2d", t.hour, t.minute, t.second);
      break;
    case TimeLabels::kMinutes:
      std::snprintf(text, sizeof text, "%2.2d:%2.2d", t.hour, t.minute);
      break;
    case TimeLabels::kDaysAndMinutes:
      std::snprintf(text, sizeof text, "%2.2d-%2.2d %2.2d:%2.2d", t.month, t.day, t.hour, t.minute);
      break;
    case TimeLabels::kDays:
      std::snprintf(text, sizeof text, "%2.2d-%2.2d", t.month, t.day);
      break;
    case TimeLabels::kYears:
      std::snprintf(text, sizeof text, "%4.4d-%2.2d-%2.2d", t.year, t.month, t.day);
      break;
  }
  return text;
}

}  // namespace telvaro
