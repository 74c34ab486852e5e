#pragma once

// The CSV logs' housekeeping: files of days that are over are gzipped after their last line,
// files of days older than KeepDays are removed (gzipped or not), on a thread of its own so
// that polling never waits for it. A module's open file is never touched, a file is gzipped
// before it is removed, and a failed gzip keeps the original.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "collector/Config.h"
#include "core/Interfaces.h"
#include "runtime/Texts.h"

namespace telvaro::collector {

// Days since 1970-01-01 of a civil date.
std::int64_t DayNumber(int year, int month, int day);

class Housekeeping {
 public:
  using Say = std::function<void(const std::string& line)>;

  Housekeeping(std::string logFolder, HousekeepingRules rules, Say say);
  ~Housekeeping();
  Housekeeping(const Housekeeping&) = delete;
  Housekeeping& operator=(const Housekeeping&) = delete;

  // The file a module writes now, or the one it wrote last; thread-safe.
  void InUse(const std::string& module, const std::string& path);
  // One pass over every module's folder as of `today`, the local date.
  void Sweep(const LocalTime& today);

  // Sweeps at once and then every `period` on a thread of its own, each with the clock's
  // date, until destroyed.
  void Start(std::function<LocalTime()> clock, std::chrono::milliseconds period);

 private:
  bool Busy(const std::string& path);
  bool Gzip(const std::string& from, const std::string& to);
  void Fault(TextId text, const std::string& file, const std::string& why);

  std::string folder_;
  HousekeepingRules rules_;
  Say say_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::set<std::string> inUse_;
  std::map<std::string, std::string> byModule_;
  std::set<std::string> told_;  // faults already said, by file and reason
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace telvaro::collector
