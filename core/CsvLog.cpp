#include "CsvLog.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace telvaro {

namespace {

// Each line is built in a buffer of this size; 1024 fields of at most seven
// characters plus date and time always fit.
constexpr std::size_t kLineBufferSize = 8192;

std::string Format(const char* format, int a, int b, int c) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// Two decimal digits of 0..99.
char* TwoDigits(char* at, int value) {
  *at++ = static_cast<char>('0' + value / 10);
  *at++ = static_cast<char>('0' + value % 10);
  return at;
}

// The values, joined by ",", then CR LF. A field this reply carried no word for stays
// empty rather than showing an older reading. 1024 fields of at most seven characters
// and the 20 of date and time fit the line buffer.
char* AppendValues(char* at, char* end, const ValueArray& values, int replyWords,
                   std::int32_t deviceNum) {
  const int fields = std::clamp<std::int32_t>(deviceNum, 0, kValueArraySize);
  for (int i = 0; i < fields; ++i) {
    if (i > 0) *at++ = ',';
    if (i < replyWords) at = std::to_chars(at, end, values[i]).ptr;
  }
  *at++ = '\r';
  *at++ = '\n';
  return at;
}

std::string FormatValues(const ValueArray& values, int replyWords, std::int32_t deviceNum) {
  char line[kLineBufferSize];
  return std::string(line, AppendValues(line, line + sizeof line, values, replyWords, deviceNum));
}

}  // namespace

LocalTime SystemClock::Now() {
  return LocalNow();
}

std::string MakeLogFileName(const LocalTime& now) {
  return Format("%4.4d-%2.2d-%2.2d", now.year, now.month, now.day) + " " +
         Format("%2.2d-%2.2d-%2.2d", now.hour, now.minute, now.second) + ".csv";
}

std::string FormatLogLine(const LocalTime& now, const Reading& reading) {
  const ValueArray& values = reading.values;
  const int replyWords = reading.replyWords;
  const std::int32_t deviceNum = reading.deviceNum;
  // Fields out of their printed widths keep the printf forms; a clock never gives them.
  const auto within = [](int value, int most) { return value >= 0 && value <= most; };
  if (!within(now.year, 9999) || !within(now.month, 99) || !within(now.day, 99) ||
      !within(now.hour, 99) || !within(now.minute, 99) || !within(now.second, 99)) {
    return Format("%4.4d-%2.2d-%2.2d", now.year, now.month, now.day) + ',' +
           Format("%2.2d:%2.2d:%2.2d", now.hour, now.minute, now.second) + ',' +
           FormatValues(values, replyWords, deviceNum);
  }
  // The line is put together in its buffer, with no printf and no string per value.
  char line[kLineBufferSize];
  char* at = TwoDigits(TwoDigits(line, now.year / 100), now.year % 100);
  *at++ = '-';
  at = TwoDigits(at, now.month);
  *at++ = '-';
  at = TwoDigits(at, now.day);
  *at++ = ',';
  at = TwoDigits(at, now.hour);
  *at++ = ':';
  at = TwoDigits(at, now.minute);
  *at++ = ':';
  at = TwoDigits(at, now.second);
  *at++ = ',';
  at = AppendValues(at, line + sizeof line, values, replyWords, deviceNum);
  return std::string(line, at);
}

CsvLog::CsvLog(std::string fileName, IClock& clock, FileLayer& files)
    : fileName_(std::move(fileName)),
      path_(AbsolutePath(fileName_)),
      clock_(clock),
      files_(files) {}

void CsvLog::AppendLine(const Reading& reading) {
  const LocalTime now = clock_.Now();
  const std::string line = FormatLogLine(now, reading);
  const FileLayer::Handle file = files_.OpenForAppend(path_);
  if (file == FileLayer::kNoHandle) {
    throw EFileError(EFileError::kCannotCreate, fileName_);
  }
  const std::int64_t before = files_.Size(file);
  const bool whole = before >= 0 && files_.WriteAt(file, before, line.data(), line.size()) ==
                                        static_cast<std::int64_t>(line.size());
  // No torn line may remain to corrupt the next one.
  if (!whole && before >= 0 && !files_.Truncate(file, before)) {
    // Nothing more can be done here; the error below reports the file.
  }
  const bool closed = files_.Close(file);
  // A failed close may have lost the line's data: take the line out again.
  if (whole && !closed) CutBack(before);
  if (!whole || !closed) throw EFileError(EFileError::kCannotWrite, fileName_);
  if (observer_) observer_->LineStored(now, reading);
}

void CsvLog::CutBack(std::int64_t length) {
  const FileLayer::Handle file = files_.OpenForRewrite(path_);
  if (file == FileLayer::kNoHandle) return;
  if (files_.Size(file) > length) files_.Truncate(file, length);
  files_.Close(file);
}

}  // namespace telvaro
