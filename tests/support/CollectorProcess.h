#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace telvaro::testing_support {

// The collector keeps Tokyo's local time in these tests, so that every time it shows
// carries an offset that is not zero.
inline constexpr const char* kCollectorZone = "Asia/Tokyo";
inline constexpr const char* kCollectorOffset = "+09:00";

// telvaro-collector CONFIG as a child process.
class CollectorProcess : public ChildProcess {
 public:
  CollectorProcess(const std::string& program, const std::string& config);

  // Its stderr lines, each without the program's name in front.
  std::vector<std::string> Events() const;
  // How often `event` (a whole line, without the name) has been written so far.
  int Count(const std::string& event) const;
  // The local port a module polls from, read from its line at start; 0 when none came.
  std::uint16_t LocalPort(const std::string& module,
                          std::chrono::milliseconds limit = kStartTimeout);
};

}  // namespace telvaro::testing_support
