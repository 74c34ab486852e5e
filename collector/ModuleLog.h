#pragma once

// A module's CSV log as the collector keeps it: the core's CsvLog, a new file at each local
// date, and the one clock reading of a reply handed on with it, so that the CSV line and
// the published time are the same moment.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "collector/ReadingTime.h"
#include "core/CsvLog.h"
#include "core/Interfaces.h"

namespace telvaro::collector {

class ModuleLog final : public ILineLog {
 public:
  // `csvFault`: the file the line could not go into, when it could not.
  using Taken = std::function<void(const ReadingTime& time, const Reading& reading,
                                   const std::optional<std::string>& csvFault)>;

  ModuleLog(std::string folder, IReadingClock& clock, Taken taken);

  void AppendLine(const Reading& reading) override;
  // The file of the last line, or empty before the first.
  std::string FilePath() const { return csv_ ? csv_->Path() : std::string(); }

 private:
  // Gives CsvLog the reading already taken.
  class HeldClock final : public IClock {
   public:
    LocalTime Now() override { return time; }
    LocalTime time;
  };

  std::string folder_;
  IReadingClock& clock_;
  Taken taken_;
  HeldClock held_;
  std::unique_ptr<CsvLog> csv_;
  LocalTime day_;
};

}  // namespace telvaro::collector
