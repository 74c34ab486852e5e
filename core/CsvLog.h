#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "CsvLine.h"
#include "FileLayer.h"
#include "Interfaces.h"
#include "Reply.h"

namespace telvaro {

class SystemClock final : public IClock {
 public:
  LocalTime Now() override;
};

// The platform's file error, for the application's error display, which words it.
class EFileError : public std::runtime_error {
 public:
  enum Fault { kCannotCreate, kCannotWrite };
  EFileError(Fault fault, const std::string& fileName)
      : std::runtime_error(fileName), fault_(fault), fileName_(fileName) {}
  Fault Kind() const { return fault_; }
  const std::string& FileName() const { return fileName_; }

 private:
  Fault fault_;
  std::string fileName_;
};

// "2004-01-03 14-05-09.csv"
std::string MakeLogFileName(const LocalTime& now);

// Told of every line the log has stored, with the clock reading the line carries.
class ILineObserver {
 public:
  virtual ~ILineObserver() = default;
  virtual void LineStored(const LocalTime& time, const Reading& reading) = 0;
};

// A CSV log file: each line carries the time it is given, so that a caller which stamped a
// reading already (the collector) writes that moment and no other.
class CsvFile {
 public:
  // The file's full path is fixed here, against the working directory of now.
  explicit CsvFile(std::string fileName, FileLayer& files = SystemFiles());

  const std::string& FileName() const { return fileName_; }
  const std::string& Path() const { return path_; }
  // Throws EFileError when the line could not be stored whole.
  void AppendLine(const LocalTime& time, const Reading& reading);
  // Hears of each line once it is in the file; null for none.
  void SetObserver(ILineObserver* observer) { observer_ = observer; }

 private:
  void CutBack(std::int64_t length);

  std::string fileName_;
  std::string path_;
  FileLayer& files_;
  ILineObserver* observer_ = nullptr;
};

// The desktop's log: the clock is read as each line goes in.
class CsvLog final : public ILineLog {
 public:
  CsvLog(std::string fileName, IClock& clock, FileLayer& files = SystemFiles())
      : file_(std::move(fileName), files), clock_(clock) {}

  const std::string& FileName() const { return file_.FileName(); }
  const std::string& Path() const { return file_.Path(); }
  void AppendLine(const Reading& reading) override { file_.AppendLine(clock_.Now(), reading); }
  void SetObserver(ILineObserver* observer) { file_.SetObserver(observer); }

 private:
  CsvFile file_;
  IClock& clock_;
};

}  // namespace telvaro
