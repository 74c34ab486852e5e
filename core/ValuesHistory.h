#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "CsvLog.h"
#include "Settings.h"
#include "Trend.h"

namespace telvaro {

// Hears of each line that the history keeps, and what it means for a view.
class IHistoryListener {
 public:
  virtual ~IHistoryListener() = default;
  // `freshStart`: the lines kept before this one are gone, since they were read from
  // other devices.
  virtual void LineKept(const LocalTime& time, const Reading& reading, bool freshStart) = 0;
};

// The lines of the last ten minutes and up to a step more, the latest one
// included, kept whether or not anyone looks: at most (kTrendSeconds +
// kTrendStep) / interval + 1 lines of at most kValueArraySize words each. A change of the
// request's device kind or head starts afresh, since the words then come from other devices.
class ValuesHistory final : public ILineObserver, public IValuesSource {
 public:
  // `clock` places the trend before the first line.
  explicit ValuesHistory(IClock& clock) : clock_(clock) {}

  void LineStored(const LocalTime& time, const Reading& reading) override;

  int Rows() const override;
  std::string Label(int row) const override;
  std::optional<std::int16_t> Value(int row) const override;
  std::optional<LocalTime> Time() const override;
  // From a whole step at least kTrendSeconds before the latest line, one
  // kTrendSeconds + kTrendStep long; before the first line, up to now, moving on with the
  // clock.
  std::pair<std::int64_t, std::int64_t> Span() const override;
  std::vector<Stretch> Trend(int row) const override;
  // The words the latest line carried: Value(row) is empty from there up to Rows().
  int Carried() const;
  // The latest line's reading of the row, as Trend(row) ends with it; empty when the
  // line did not carry the word.
  std::optional<Stretch> LatestStretch(int row) const;

  std::size_t Lines() const { return count_; }
  std::size_t Capacity() const { return capacity_; }
  // Counts the fresh starts, so a view knows when its rows mean other devices.
  std::uint64_t Generation() const { return generation_; }
  // The most memory the kept lines' words can take, in bytes.
  static std::size_t MaxWordBytes();

  // Hears of each line once it is kept; null for none.
  void SetListener(IHistoryListener* listener) { listener_ = listener; }

 private:
  struct Line {
    LocalTime time;
    std::int64_t seconds = 0;
    bool joined = false;  // to the line before
    int fields = 0;
    std::vector<std::int16_t> words;  // those the reply carried, at most `fields`
  };

  const Line& At(std::size_t age) const;  // 0 is the oldest kept line
  const Line* Latest() const { return count_ == 0 ? nullptr : &At(count_ - 1); }
  void Resize(std::size_t capacity);

  IClock& clock_;
  std::vector<Line> ring_;
  std::size_t oldest_ = 0, count_ = 0, capacity_ = 0;
  RequestedDevices devices_;  // what the kept lines were read from
  std::uint64_t generation_ = 0;
  IHistoryListener* listener_ = nullptr;
};

}  // namespace telvaro
