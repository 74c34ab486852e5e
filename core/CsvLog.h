#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "FileLayer.h"
#include "Interfaces.h"
#include "Reply.h"

namespace telvaro {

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

// Told of every line the log has stored, with the clock reading the line carries.
class ILineObserver {
 public:
  virtual ~ILineObserver() = default;
  virtual void LineStored(const LocalTime& time, const ValueArray& values, int replyWords,
                          std::int32_t deviceNum) = 0;
};

class CsvLog final : public ILineLog {
 public:
  // The file's full path is fixed here, against the working directory of now.
  CsvLog(std::string fileName, IClock& clock, FileLayer& files = SystemFiles());

  const std::string& FileName() const { return fileName_; }
  const std::string& Path() const { return path_; }
  void AppendLine(const ValueArray& values, int replyWords, std::int32_t deviceNum) override;
  // Hears of each line once it is in the file; null for none.
  void SetObserver(ILineObserver* observer) { observer_ = observer; }

 private:
  void CutBack(std::int64_t length);

  std::string fileName_;
  std::string path_;
  IClock& clock_;
  FileLayer& files_;
  ILineObserver* observer_ = nullptr;
};

}  // namespace telvaro
