#include "collector/ModuleLog.h"

#include <filesystem>

namespace telvaro::collector {

ModuleLog::ModuleLog(std::string folder, IReadingClock& clock, Taken taken)
    : folder_(std::move(folder)), clock_(clock), taken_(std::move(taken)) {}

void ModuleLog::AppendLine(const Reading& reading) {
  const ReadingTime time = clock_.Now();
  // A file never holds two days: the first line of a new date starts the next file.
  if (!csv_ || !SameDay(time.local, day_)) {
    csv_ = std::make_unique<CsvLog>(folder_ + "/" + MakeLogFileName(time.local), held_);
    day_ = time.local;
  }
  held_.time = time.local;
  std::optional<std::string> fault;
  try {
    csv_->AppendLine(reading);
  } catch (const EFileError&) {
    // A folder taken away while running is made again, and the line tried once more.
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    try {
      csv_->AppendLine(reading);
    } catch (const EFileError& error) {
      fault = error.FileName();
    }
  }
  taken_(time, reading, fault);
}

}  // namespace telvaro::collector
