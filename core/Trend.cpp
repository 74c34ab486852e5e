#include "Trend.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace telvaro {

namespace {

constexpr std::int64_t kDay = 86400;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

}  // namespace

std::int64_t SecondsOf(const LocalTime& time) {
  using namespace std::chrono;
  const sys_days date = year{time.year} / month{static_cast<unsigned>(time.month)} /
                        day{static_cast<unsigned>(time.day)};
  return date.time_since_epoch().count() * kDay + time.hour * 3600 + time.minute * 60 + time.second;
}

LocalTime LocalTimeOf(std::int64_t seconds) {
  using namespace std::chrono;
  const std::int64_t days = FloorDiv(seconds, kDay);
  const auto inDay = static_cast<int>(seconds - days * kDay);
  const year_month_day date{sys_days{std::chrono::days{days}}};
  return {static_cast<int>(date.year()),
          static_cast<int>(unsigned{date.month()}),
          static_cast<int>(unsigned{date.day()}),
          inDay / 3600,
          inDay / 60 % 60,
          inDay % 60};
}

std::int64_t IntervalSeconds(std::uint32_t intervalMs) {
  return std::max<std::int64_t>(1, intervalMs / 1000);
}

bool Joins(std::int64_t step, std::int64_t intervalSeconds) {
  return step >= 0 && step < 2 * intervalSeconds;
}

std::vector<Column> Downsample(std::span<const Stretch> stretches, std::int64_t from,
                               std::int64_t to, int columns) {
  std::vector<Column> out(static_cast<std::size_t>(std::max(columns, 0)));
  if (columns <= 0 || to < from) return out;
  const std::int64_t span = to - from + 1;
  const auto columnOf = [&](std::int64_t t) {
    return static_cast<int>((t - from) * columns / span);
  };
  bool previousKept = false;
  int previous = -1;
  for (const Stretch& s : stretches) {
    if (s.last < from || s.first > to) {
      previousKept = false;
      continue;
    }
    const int first = columnOf(std::max(s.first, from));
    const int last = columnOf(std::min(s.last, to));
    for (int c = first; c <= last; ++c) {
      Column& column = out[static_cast<std::size_t>(c)];
      if (!column.present) {
        column = {true, c > first || (s.joined && previousKept && previous < c), s.min, s.max};
      } else {
        column.min = std::min(column.min, s.min);
        column.max = std::max(column.max, s.max);
      }
    }
    previous = last;
    previousKept = true;
  }
  return out;
}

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

std::string TimeTickLabel(std::int64_t seconds, std::int64_t step, bool manyDays) {
  const LocalTime t = LocalTimeOf(seconds);
  char text[32];
  if (step < 60) {
    std::snprintf(text, sizeof text, "%2.2d:%2.2d:%2.2d", t.hour, t.minute, t.second);
  } else if (step < kDay && manyDays) {
    std::snprintf(text, sizeof text, "%2.2d-%2.2d %2.2d:%2.2d", t.month, t.day, t.hour, t.minute);
  } else if (step < kDay) {
    std::snprintf(text, sizeof text, "%2.2d:%2.2d", t.hour, t.minute);
  } else {
    std::snprintf(text, sizeof text, "%2.2d-%2.2d", t.month, t.day);
  }
  return text;
}

std::string FormatLocalTime(const LocalTime& time) {
  char text[48];
  std::snprintf(text, sizeof text, "%4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d", time.year, time.month,
                time.day, time.hour, time.minute, time.second);
  return text;
}

}  // namespace telvaro
