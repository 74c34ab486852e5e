#include "CollectorProcess.h"

#include <algorithm>
#include <regex>

namespace telvaro::testing_support {

namespace {

constexpr std::string_view kName = "telvaro-collector: ";

}  // namespace

CollectorProcess::CollectorProcess(const std::string& program, const std::string& config)
    : ChildProcess(program, {config}, {std::string("TZ=") + kCollectorZone}) {}

std::vector<std::string> CollectorProcess::Events() const {
  std::vector<std::string> events;
  for (const std::string& line : StderrLines(std::string(kName))) {
    events.push_back(line.substr(kName.size()));
  }
  return events;
}

int CollectorProcess::Count(const std::string& event) const {
  const std::vector<std::string> events = Events();
  return static_cast<int>(std::count(events.begin(), events.end(), event));
}

std::uint16_t CollectorProcess::LocalPort(const std::string& module,
                                          std::chrono::milliseconds limit) {
  const std::regex line(std::string(kName) + module +
                        R"(: polling 127\.0\.0\.1:[0-9]+ from local port ([0-9]+))");
  const std::vector<std::string> match = WaitStderrLine(line, limit);
  return match.empty() ? 0 : static_cast<std::uint16_t>(std::stoul(match[1]));
}

}  // namespace telvaro::testing_support
