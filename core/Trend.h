#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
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
// Trends drawn at once.
inline constexpr int kMaxTicked = 8;

// A local clock reading as seconds from 1970-01-01 00:00:00 of the same clock (no zone).
std::int64_t SecondsOf(const LocalTime& time);
LocalTime LocalTimeOf(std::int64_t seconds);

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

// One pixel column of a trend.
struct Column {
  bool present = false;
  bool joined = false;  // to the present column before it
  std::int16_t min = 0, max = 0;
  bool operator==(const Column&) const = default;
};

// Folds stretches in time order into `columns` equal slices of [from, to]:
// a min/max envelope, so a plot draws one column per pixel however many
// readings there are. Stretches outside the span are left out.
std::vector<Column> Downsample(std::span<const Stretch> stretches, std::int64_t from,
                               std::int64_t to, int columns);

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
// "14:05:10" for steps under a minute, "14:05" under a day ("01-03 14:05" when
// the span has more than one day), "01-03" for days.
std::string TimeTickLabel(std::int64_t seconds, std::int64_t step, bool manyDays);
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
