#include "ValuesHistory.h"

#include <algorithm>

#include "CsvLine.h"
#include "DeviceLabel.h"

namespace telvaro {

namespace {

// Lines that span the trend at this interval, the line at either end included.
std::size_t CapacityFor(std::int64_t intervalSeconds) {
  return std::max<std::size_t>(
      2, static_cast<std::size_t>((kTrendSeconds + kTrendStep) / intervalSeconds) + 1);
}

std::int64_t FloorToStep(std::int64_t seconds) {
  return seconds / kTrendStep * kTrendStep - (seconds % kTrendStep < 0 ? kTrendStep : 0);
}

}  // namespace

std::size_t ValuesHistory::MaxWordBytes() {
  return CapacityFor(1) * kValueArraySize * sizeof(std::int16_t);
}

void ValuesHistory::LineStored(const LocalTime& time, const Reading& reading) {
  const ValueArray& values = reading.values;
  const bool freshStart = count_ > 0 && reading.devices != devices_;
  if (freshStart) {
    count_ = 0;
    ++generation_;
  }
  devices_ = reading.devices;
  const std::int64_t interval = IntervalSeconds(reading.intervalMs);
  Resize(CapacityFor(interval));

  const std::int64_t seconds = SecondsOf(time);
  const Line* latest = Latest();
  const bool joined = latest != nullptr && Joins(seconds - latest->seconds, interval);
  Line* line = nullptr;
  if (count_ < ring_.size()) {
    line = &ring_[(oldest_ + count_) % ring_.size()];
    ++count_;
  } else if (ring_.size() < capacity_) {
    line = &ring_.emplace_back();
    ++count_;
  } else {
    line = &ring_[oldest_];
    oldest_ = (oldest_ + 1) % ring_.size();
  }
  // The line as the log wrote it.
  const int fields = FieldCount(reading.deviceNum);
  const int carried = std::clamp(reading.replyWords, 0, fields);
  line->time = time;
  line->seconds = seconds;
  line->joined = joined;
  line->fields = fields;
  line->words.assign(values.begin(), values.begin() + carried);
  if (listener_) listener_->LineKept(time, reading, freshStart);
}

void ValuesHistory::Resize(std::size_t capacity) {
  if (capacity == capacity_) return;
  // Rare (the interval changed): keep the newest lines, oldest first.
  const std::size_t keep = std::min(count_, capacity);
  std::vector<Line> kept;
  kept.reserve(keep);
  for (std::size_t age = count_ - keep; age < count_; ++age) {
    kept.push_back(std::move(ring_[(oldest_ + age) % ring_.size()]));
  }
  ring_ = std::move(kept);
  oldest_ = 0;
  count_ = keep;
  capacity_ = capacity;
}

const ValuesHistory::Line& ValuesHistory::At(std::size_t age) const {
  return ring_[(oldest_ + age) % ring_.size()];
}

int ValuesHistory::Rows() const {
  return count_ == 0 ? 0 : Latest()->fields;
}

std::string ValuesHistory::Label(int row) const {
  return DeviceLabel(devices_, row);
}

std::optional<std::int16_t> ValuesHistory::Value(int row) const {
  const Line* latest = Latest();
  if (latest == nullptr || row < 0 || static_cast<std::size_t>(row) >= latest->words.size())
    return std::nullopt;
  return latest->words[static_cast<std::size_t>(row)];
}

int ValuesHistory::Carried() const {
  return count_ == 0 ? 0 : static_cast<int>(Latest()->words.size());
}

std::optional<Stretch> ValuesHistory::LatestStretch(int row) const {
  const std::optional<std::int16_t> value = Value(row);
  if (!value) return std::nullopt;
  const auto word = static_cast<std::size_t>(row);
  const bool previousCarried = count_ > 1 && word < At(count_ - 2).words.size();
  const Line& line = *Latest();
  return Stretch{line.seconds, line.seconds, *value, *value, line.joined && previousCarried};
}

std::optional<LocalTime> ValuesHistory::Time() const {
  if (count_ == 0) return std::nullopt;
  return Latest()->time;
}

std::pair<std::int64_t, std::int64_t> ValuesHistory::Span() const {
  const std::int64_t latest = count_ == 0 ? SecondsOf(clock_.Now()) : Latest()->seconds;
  const std::int64_t from = FloorToStep(latest - kTrendSeconds);
  return {from, from + kTrendSeconds + kTrendStep};
}

std::vector<Stretch> ValuesHistory::Trend(int row) const {
  std::vector<Stretch> trend;
  if (count_ == 0 || row < 0) return trend;
  const std::int64_t from = Span().first;
  // Back from the latest line while times fall, no further than a clock set back.
  std::size_t start = count_ - 1;
  while (start > 0 && At(start - 1).seconds <= At(start).seconds && At(start - 1).seconds >= from)
    --start;
  const auto word = static_cast<std::size_t>(row);
  bool previousCarried = false;
  for (std::size_t age = start; age < count_; ++age) {
    const Line& line = At(age);
    const bool carried = word < line.words.size();
    if (carried && line.seconds >= from) {
      const std::int16_t value = line.words[word];
      trend.push_back({line.seconds, line.seconds, value, value, line.joined && previousCarried});
    }
    previousCarried = carried;
  }
  return trend;
}

}  // namespace telvaro
