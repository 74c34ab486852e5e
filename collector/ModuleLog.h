#pragma once

// A module's CSV log as the collector keeps it, in two halves. On the polling loop,
// ModuleLog stamps each good reply with one clock reading and names its file (a new one at
// each local date), so that the CSV line and the published time are the same moment. On
// the store's thread, CsvWriter appends the line to that file, never through a link.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "collector/ReadingTime.h"
#include "core/CsvLog.h"
#include "core/FileLayer.h"
#include "core/Interfaces.h"

namespace telvaro::collector {

class ModuleLog final : public ILineLog {
 public:
  using Taken = std::function<void(const ReadingTime& time, const Reading& reading,
                                   const std::string& csvPath)>;

  ModuleLog(std::string folder, IReadingClock& clock, Taken taken);

  // Hands the reading on; its line is written off the loop.
  void AppendLine(const Reading& reading) override;
  // The file of the last line, or empty before the first.
  std::string FilePath() const { return path_; }

 private:
  std::string folder_;
  IReadingClock& clock_;
  Taken taken_;
  std::string path_;
  LocalTime day_;
};

// The file layer with links refused: a link in the log folder never has a line written
// through it. Only the opens differ from the core's.
class NoFollowFiles final : public FileLayer {
 public:
  Handle OpenForAppend(const std::string& path) override;
  Handle OpenForRewrite(const std::string& path) override;
};

// A line that could not be written: its file and the system's reason.
struct CsvFault {
  std::string file, why;
  bool operator==(const CsvFault&) const = default;
};

class CsvWriter {
 public:
  explicit CsvWriter(FileLayer& files) : files_(files) {}
  std::optional<CsvFault> Append(const std::string& path, const LocalTime& time,
                                 const Reading& reading);

 private:
  FileLayer& files_;
  std::unique_ptr<CsvFile> file_;
};

}  // namespace telvaro::collector
