#include "LogReader.h"

#include <algorithm>
#include <limits>

namespace telvaro {

namespace {

constexpr std::size_t kChunk = 1 << 20;
constexpr std::int64_t kLongestStep = 3600;
constexpr std::int16_t kEmptyMin = std::numeric_limits<std::int16_t>::max();
constexpr std::int16_t kEmptyMax = std::numeric_limits<std::int16_t>::min();
constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::max();

LogFault FaultOf(LineFault fault) {
  switch (fault) {
    case LineFault::kNone:
      return LogFault::kNone;
    case LineFault::kNoDateTime:
      return LogFault::kNoDateTime;
    case LineFault::kBadValue:
      return LogFault::kBadValue;
    case LineFault::kTooManyValues:
      return LogFault::kTooManyValues;
    case LineFault::kLineTooLong:
      return LogFault::kLineTooLong;
  }
  return LogFault::kNoDateTime;
}

}  // namespace

void LogPlot::Add(const LocalTime& time, const std::int16_t* values, const std::uint8_t* present,
                  int fields) {
  const std::int64_t seconds = SecondsOf(time);
  if (lines_ == 0) {
    origin_ = seconds;
    earliest_ = latest_ = previous_ = seconds;
    steps_.assign(kLongestStep + 1, 0);
    counts_.assign(kBuckets, 0);
    firsts_.assign(kBuckets, kNoTime);
    lasts_.assign(kBuckets, -kNoTime);
  }
  // Halvings of the buckets' number (doublings of their width) until the line fits.
  int halvings = 0;
  if (seconds < origin_) {
    while (origin_ - kBuckets * width_ * ((std::int64_t{1} << halvings) - 1) > seconds) ++halvings;
    Widen(true, halvings);
  } else if (seconds >= origin_ + kBuckets * width_) {
    while (origin_ + kBuckets * width_ * (std::int64_t{1} << halvings) <= seconds) ++halvings;
    Widen(false, halvings);
  }
  const auto bucket = static_cast<std::size_t>((seconds - origin_) / width_);
  const std::int64_t step = seconds - previous_;
  if (lines_ > 0 && step >= 1 && step <= kLongestStep) ++steps_[static_cast<std::size_t>(step)];
  ++lines_;
  previous_ = seconds;
  earliest_ = std::min(earliest_, seconds);
  latest_ = std::max(latest_, seconds);
  ++counts_[bucket];
  held_ = lines_ == 1 ? std::pair(bucket, bucket)
                      : std::pair(std::min(held_.first, bucket), std::max(held_.second, bucket));
  firsts_[bucket] = std::min(firsts_[bucket], seconds);
  lasts_[bucket] = std::max(lasts_[bucket], seconds);

  if (static_cast<std::size_t>(fields) > mins_.size()) {
    mins_.resize(static_cast<std::size_t>(fields), std::vector<std::int16_t>(kBuckets, kEmptyMin));
    maxs_.resize(static_cast<std::size_t>(fields), std::vector<std::int16_t>(kBuckets, kEmptyMax));
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(fields); ++i) {
    if (!present[i]) continue;
    std::int16_t& min = mins_[i][bucket];
    std::int16_t& max = maxs_[i][bucket];
    min = std::min(min, values[i]);
    max = std::max(max, values[i]);
  }
  lastTime_ = time;
  lastValues_.assign(values, values + fields);
  lastPresent_.assign(present, present + fields);
}

// Each run of 2^halvings buckets becomes one, at the end of the range that keeps the data,
// all at once: the same as halving that many times, each time pairs becoming one and the
// range doubling away from the data (towards earlier times: the new half before the old).
void LogPlot::Widen(bool toEarlier, int halvings) {
  const std::int64_t factor = std::int64_t{1} << halvings;
  // Bucket b goes to (b + shift) >> halvings: at or after b towards earlier times, at or
  // before it otherwise.
  const auto shift = static_cast<std::size_t>(toEarlier ? kBuckets * (factor - 1) : 0);
  // A bucket without lines is empty in every column and stays so: only those with lines
  // move, in the order that reads each before anything is merged into it.
  std::vector<std::size_t> moving;
  for (std::size_t b = held_.first; b <= held_.second; ++b) {
    if (counts_[b] > 0) moving.push_back(b);
  }
  if (toEarlier) std::reverse(moving.begin(), moving.end());
  const auto fold = [&](auto& v, auto merge, auto empty) {
    for (const std::size_t b : moving) {
      const auto value = v[b];
      v[b] = empty;
      auto& into = v[(b + shift) >> halvings];
      into = merge(into, value);
    }
  };
  const auto least = [](auto a, auto b) { return std::min(a, b); };
  const auto most = [](auto a, auto b) { return std::max(a, b); };
  fold(
      counts_, [](std::uint32_t a, std::uint32_t b) { return a + b; }, 0u);
  fold(firsts_, least, kNoTime);
  fold(lasts_, most, -kNoTime);
  for (auto& mins : mins_) fold(mins, least, kEmptyMin);
  for (auto& maxs : maxs_) fold(maxs, most, kEmptyMax);
  held_ = {(held_.first + shift) >> halvings, (held_.second + shift) >> halvings};
  if (toEarlier) origin_ -= kBuckets * width_ * (factor - 1);
  width_ *= factor;
}

void LogPlot::Finish() {
  const auto mode = std::max_element(steps_.begin(), steps_.end());
  interval_ = mode == steps_.end() || *mode == 0 ? 1 : mode - steps_.begin();
}

std::optional<std::int16_t> LogPlot::Value(int row) const {
  const auto i = static_cast<std::size_t>(row);
  if (row < 0 || i >= lastValues_.size() || !lastPresent_[i]) return std::nullopt;
  return lastValues_[i];
}

std::optional<LocalTime> LogPlot::Time() const {
  if (lines_ == 0) return std::nullopt;
  return lastTime_;
}

std::vector<Stretch> LogPlot::Trend(int row) const {
  std::vector<Stretch> trend;
  if (row < 0 || static_cast<std::size_t>(row) >= mins_.size()) return trend;
  const auto& mins = mins_[static_cast<std::size_t>(row)];
  const auto& maxs = maxs_[static_cast<std::size_t>(row)];
  std::size_t previous = kBuckets;  // the last bucket that held this word
  bool linesSince = false;          // lines without this word since then
  for (std::size_t b = held_.first; lines_ > 0 && b <= held_.second; ++b) {
    if (mins[b] > maxs[b]) {
      linesSince = linesSince || counts_[b] > 0;
      continue;
    }
    const bool joined =
        previous != kBuckets && !linesSince && Joins(firsts_[b] - lasts_[previous], interval_);
    trend.push_back({firsts_[b], lasts_[b], mins[b], maxs[b], joined});
    previous = b;
    linesSince = false;
  }
  return trend;
}

void LogParser::Fail(LogFault fault) {
  into_.fault = fault;
  into_.line = number_;
}

void LogParser::Line(std::string_view line) {
  ++number_;
  LocalTime time;
  const LogFault fault = FaultOf(ReadLogLine(line, time, values_, present_));
  if (fault != LogFault::kNone) return Fail(fault);
  into_.plot.Add(time, values_.data(), present_.data(), static_cast<int>(values_.size()));
}

bool LogParser::Feed(std::string_view chunk) {
  if (into_.fault != LogFault::kNone) return false;
  while (!chunk.empty()) {
    const std::size_t end = chunk.find(kLineEnd.back());
    if (end == std::string_view::npos) {
      carry_.append(chunk);
      // Longer than any line with its CR can be, even before its line feed comes.
      if (carry_.size() > kLineBufferSize + 1) {
        ++number_;
        Fail(LogFault::kLineTooLong);
      }
      break;
    }
    if (carry_.empty()) {
      Line(chunk.substr(0, end));
    } else {
      carry_.append(chunk.substr(0, end));
      Line(carry_);
      carry_.clear();
    }
    chunk.remove_prefix(end + 1);
    if (into_.fault != LogFault::kNone) break;
  }
  return into_.fault == LogFault::kNone;
}

void LogParser::Finish() {
  if (into_.fault != LogFault::kNone) return;
  if (!carry_.empty()) {
    // The log ends every line with its line end, so a last line without one was cut short
    // by a crash or is still being written, whatever it happens to read as: it is left out.
    // Alone in the file, it still shows whether the file is a log at all.
    LocalTime time;
    const LogFault fault = FaultOf(ReadLogLine(carry_, time, values_, present_));
    carry_.clear();
    if (into_.plot.Lines() == 0 && fault != LogFault::kNone) {
      ++number_;
      return Fail(fault);
    }
    into_.tornTail = true;
  }
  if (into_.plot.Lines() == 0) {
    ++number_;
    return Fail(LogFault::kEmpty);
  }
  into_.plot.Finish();
}

LogLoad ParseLog(std::string_view text) {
  LogLoad load;
  LogParser parser(load);
  parser.Feed(text);
  parser.Finish();
  return load;
}

LogLoad LoadLog(const std::string& path, const std::atomic<bool>* cancel, FileLayer& files) {
  LogLoad load;
  const auto fail = [&load](LogFault fault) {
    load.fault = fault;
    load.line = 0;
    return std::move(load);
  };
  FileLayer::Handle file = FileLayer::kNoHandle;
  std::int64_t size = 0;
  switch (files.OpenToRead(path, file, size)) {
    case FileLayer::ReadResult::kRead:
      break;
    // A folder, a pipe or a device: nothing to read, and a pipe would block.
    case FileLayer::ReadResult::kNotRegular:
      return fail(LogFault::kCannotRead);
    default:
      return fail(LogFault::kCannotOpen);
  }
  LogParser parser(load);
  std::vector<char> buffer(kChunk);
  // What the file held when it was opened and no more: a log still being written stops
  // there, and a file of the system's that gives its size as 0 is not read at all.
  std::int64_t left = size;
  std::int64_t got = 1;
  while (left > 0 && got > 0) {
    if (cancel != nullptr && cancel->load()) {
      files.Close(file);
      return fail(LogFault::kCancelled);
    }
    got = files.Read(file, buffer.data(),
                     static_cast<std::size_t>(
                         std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size()))));
    if (got > 0 && !parser.Feed({buffer.data(), static_cast<std::size_t>(got)})) break;
    left -= got;
  }
  files.Close(file);
  if (got < 0) return fail(LogFault::kCannotRead);
  if (load.fault == LogFault::kNone) parser.Finish();
  return load;
}

}  // namespace telvaro
