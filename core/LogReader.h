#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CsvLog.h"
#include "Trend.h"

namespace telvaro {

// A whole log's words folded into at most kBuckets slices of its time span, so
// that memory stays bounded however long the log: kBuckets x 20 bytes, and
// kBuckets x 4 bytes for every word column.
class LogPlot final : public IValuesSource {
 public:
  static constexpr int kBuckets = 4096;

  // One line in file order; a field with present[i] == 0 was empty.
  void Add(const LocalTime& time, const std::int16_t* values, const std::uint8_t* present,
           int fields);
  // Settles the interval the log was written at, once every line is in.
  void Finish();

  int Rows() const override { return static_cast<int>(mins_.size()); }
  // None: a log does not say which devices it read.
  std::string Label(int /*row*/) const override { return {}; }
  // The last line's words.
  std::optional<std::int16_t> Value(int row) const override;
  std::optional<LocalTime> Time() const override;
  // The earliest and latest line.
  std::pair<std::int64_t, std::int64_t> Span() const override { return {earliest_, latest_}; }
  std::vector<Stretch> Trend(int row) const override;

  long long Lines() const { return lines_; }
  // The most common step between lines, in seconds.
  std::int64_t Interval() const { return interval_; }
  std::int64_t BucketSeconds() const { return width_; }

 private:
  void Widen(bool toEarlier, int halvings);

  long long lines_ = 0;
  std::int64_t origin_ = 0, width_ = 1;  // bucket b starts at origin_ + b * width_
  std::int64_t earliest_ = 0, latest_ = 0, previous_ = 0;
  std::int64_t interval_ = 1;
  std::vector<std::uint32_t> steps_;  // how often each step of 1 s to 1 h occurs
  std::vector<std::uint32_t> counts_;
  std::pair<std::size_t, std::size_t> held_{0, 0};  // the first and last bucket with lines
  std::vector<std::int64_t> firsts_, lasts_;
  std::vector<std::vector<std::int16_t>> mins_, maxs_;  // by word, then bucket
  LocalTime lastTime_;
  std::vector<std::int16_t> lastValues_;
  std::vector<std::uint8_t> lastPresent_;
};

enum class LogFault {
  kNone,
  kCannotOpen,
  kCannotRead,
  kEmpty,
  kNoDateTime,
  kBadValue,
  kTooManyValues,
  kLineTooLong,
  kCancelled,
};

struct LogLoad {
  LogFault fault = LogFault::kNone;
  long long line = 0;     // the faulty line, counting from 1
  bool tornTail = false;  // a last line without its line end was left out
  LogPlot plot;
};

// Reads a log as the CSV log writes it (CsvLine.h), stopping at the first line that is not
// such a line. A last line without its line end is left out (LogLoad::tornTail).
class LogParser {
 public:
  explicit LogParser(LogLoad& into) : into_(into) {}
  // False once a fault has stopped the reading.
  bool Feed(std::string_view chunk);
  void Finish();

 private:
  void Line(std::string_view line);
  void Fail(LogFault fault);

  LogLoad& into_;
  std::string carry_;  // a line that runs on into the next chunk
  long long number_ = 0;
  std::vector<std::int16_t> values_;
  std::vector<std::uint8_t> present_;
};

LogLoad ParseLog(std::string_view text);
// Reads the file in large pieces, up to the size it had when it was opened; `cancel`, when
// set, stops it between pieces.
LogLoad LoadLog(const std::string& path, const std::atomic<bool>* cancel = nullptr,
                FileLayer& files = SystemFiles());

}  // namespace telvaro
