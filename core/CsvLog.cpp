#include "CsvLog.h"

#include <cstdio>

namespace telvaro {

namespace {

std::string Format(const char* format, int a, int b, int c) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

}  // namespace

LocalTime SystemClock::Now() {
  return LocalNow();
}

std::string MakeLogFileName(const LocalTime& now) {
  return Format("%4.4d-%2.2d-%2.2d", now.year, now.month, now.day) + " " +
         Format("%2.2d-%2.2d-%2.2d", now.hour, now.minute, now.second) + ".csv";
}

CsvFile::CsvFile(std::string fileName, FileLayer& files)
    : fileName_(std::move(fileName)), path_(AbsolutePath(fileName_)), files_(files) {}

void CsvFile::AppendLine(const LocalTime& time, const Reading& reading) {
  const std::string line = FormatLogLine(time, reading);
  const FileLayer::Handle file = files_.OpenForAppend(path_);
  if (file == FileLayer::kNoHandle) {
    throw EFileError(EFileError::kCannotCreate, fileName_);
  }
  const std::int64_t before = files_.Size(file);
  const bool whole = before >= 0 && files_.WriteAt(file, before, line.data(), line.size()) ==
                                        static_cast<std::int64_t>(line.size());
  // No torn line may remain to corrupt the next one; should the cut fail too, the error
  // below still reports the file.
  if (!whole && before >= 0) files_.Truncate(file, before);
  const bool closed = files_.Close(file);
  // A failed close may have lost the line's data: take the line out again.
  if (whole && !closed) CutBack(before);
  if (!whole || !closed) throw EFileError(EFileError::kCannotWrite, fileName_);
  if (observer_) observer_->LineStored(time, reading);
}

void CsvFile::CutBack(std::int64_t length) {
  const FileLayer::Handle file = files_.OpenForRewrite(path_);
  if (file == FileLayer::kNoHandle) return;
  if (files_.Size(file) > length) files_.Truncate(file, length);
  files_.Close(file);
}

}  // namespace telvaro
