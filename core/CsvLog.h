#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "Reply.h"

namespace telvaro {

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class IClock {
 public:
  virtual ~IClock() = default;
  virtual LocalTime Now() = 0;
};

class SystemClock final : public IClock {
 public:
  LocalTime Now() override;
};

// The platform's file error, for the application's error display.
class EFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "2004-01-03 14-05-09.csv"
std::string MakeLogFileName(const LocalTime& now);

// One line with its CR LF: date, time, then min(deviceNum, 1024) fields; a
// field past the words the reply carried stays empty so columns stay aligned.
std::string FormatLogLine(const LocalTime& now, const ValueArray& values, int replyWords,
                          std::int32_t deviceNum);

class ILineLog {
 public:
  virtual ~ILineLog() = default;
  // Throws EFileError when the line could not be stored whole.
  virtual void AppendLine(const ValueArray& values, int replyWords, std::int32_t deviceNum) = 0;
};

class CsvLog final : public ILineLog {
 public:
  using WriteFn = std::function<ssize_t(int fd, const void* data, std::size_t length)>;

  CsvLog(std::string fileName, IClock& clock, WriteFn write = {});

  const std::string& FileName() const { return fileName_; }
  void AppendLine(const ValueArray& values, int replyWords, std::int32_t deviceNum) override;

 private:
  std::string fileName_;
  IClock& clock_;
  WriteFn write_;
};

}  // namespace telvaro
