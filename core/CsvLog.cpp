#include "CsvLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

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

std::string Substitute(const char* pattern, const std::string& fileName) {
  std::string text = pattern;
  text.replace(text.find("%s"), 2, fileName);
  return text;
}

// Opens the file for reading and writing, creating it only when no file of
// that name exists; an existing file is never truncated.
int OpenForAppend(const std::string& fileName) {
  int fd = ::open(fileName.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }
  if (fd < 0) return -1;
  // No other opener shares the file while a line goes in.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

LocalTime SystemClock::Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::string MakeLogFileName(const LocalTime& now) {
  return Format("%4.4d-%2.2d-%2.2d", now.year, now.month, now.day) + " " +
         Format("%2.2d-%2.2d-%2.2d", now.hour, now.minute, now.second) + ".csv";
}

std::string FormatLogLine(const LocalTime& now, const ValueArray& values, int replyWords,
                          std::int32_t deviceNum) {
  std::string line;
  line.reserve(kLineBufferSize);
  line += Format("%4.4d-%2.2d-%2.2d", now.year, now.month, now.day);
  line += ',';
  line += Format("%2.2d:%2.2d:%2.2d", now.hour, now.minute, now.second);
  line += ',';
  const int fields = std::clamp<std::int32_t>(deviceNum, 0, kValueArraySize);
  for (int i = 0; i < fields; ++i) {
    if (i > 0) line += ',';
    // A field this reply carried no word for stays empty rather than showing an older reading.
    if (i < replyWords) line += std::to_string(values[i]);
  }
  line += "\r\n";
  return line;
}

CsvLog::CsvLog(std::string fileName, IClock& clock, WriteFn write)
    : fileName_(std::move(fileName)), clock_(clock), write_(std::move(write)) {
  if (!write_)
    write_ = [](int fd, const void* data, std::size_t length) { return ::write(fd, data, length); };
}

void CsvLog::AppendLine(const ValueArray& values, int replyWords, std::int32_t deviceNum) {
  const std::string line = FormatLogLine(clock_.Now(), values, replyWords, deviceNum);
  const int fd = OpenForAppend(fileName_);
  if (fd < 0) throw EFileError(Substitute("ファイル %s を作成できません", fileName_));
  const off_t before = ::lseek(fd, 0, SEEK_END);
  const bool whole =
      before >= 0 && write_(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // No torn line may remain to corrupt the next one.
  if (!whole && before >= 0 && ::ftruncate(fd, before) != 0) {
    // Nothing more can be done here; the error below reports the file.
  }
  ::close(fd);
  if (!whole) throw EFileError(Substitute("ファイル %s に書き込めません", fileName_));
}

}  // namespace telvaro
