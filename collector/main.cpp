// telvaro-collector: polls many modules, keeps Telvaro's CSV logs, publishes every reading
// to an MQTT broker.

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "collector/Collector.h"
#include "collector/Config.h"
#include "collector/Password.h"
#include "runtime/Texts.h"
#include "runtime/Version.h"

namespace {

using namespace telvaro;
using namespace telvaro::collector;

void Out(std::FILE* to, const std::string& line) {
  std::fputs((line + "\n").c_str(), to);
}

int Usage(std::FILE* to, int code) {
  Out(to, Text(TextId::kCollectorUsage));
  return code;
}

// Errors and warnings on standard error; true when there is no error.
bool Report(const ConfigResult& result) {
  for (const std::string& warning : result.warnings) Say(warning);
  for (const std::string& error : result.errors) Say(error);
  return result.Good();
}

// Each module holds a socket and its journal: a thousand of them pass the usual soft limit
// of 1024 descriptors, which the hard limit allows raising.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// TELVARO_TEST_CLOCK="2026-12-17 23:59:58": the collector's clock starts at that local time
// and runs on from it, for tests across midnight. The seconds to add to the system's clock.
std::optional<std::int64_t> TestClockShift() {
  const char* start = std::getenv(kTestClockVariable);
  if (!start || !*start) return std::nullopt;
  tm local{};
  if (!strptime(start, "%Y-%m-%d %H:%M:%S", &local)) return std::nullopt;
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(mktime(&local)) - static_cast<std::int64_t>(time(nullptr));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (argc == 2 && first == "--help") return Usage(stdout, 0);
  if (argc == 2 && first == "--version") {
    Out(stdout, Text(TextId::kCollectorVersion, {kVersion}));
    return 0;
  }
  if (argc == 3 && first == "--check") {
    const ConfigResult result = LoadConfig(argv[2], ConfigReader::kShell);
    if (!Report(result)) return kExitConfig;
    Out(stdout, Text(TextId::kConfigGood, {argv[2], std::to_string(result.config.modules.size())}));
    return 0;
  }
  if (argc != 2 || first.empty() || first.front() == '-') return Usage(stderr, kExitConfig);

  const ConfigResult result = LoadConfig(argv[1]);
  if (!Report(result)) return kExitConfig;
  RaiseDescriptorLimit();
  try {
    const std::optional<std::int64_t> shift = TestClockShift();
    SystemReadingClock clock(shift.value_or(0));
    Collector collector(result.config, ReadPassword(result.config.mqtt.passwordFile), clock,
                        argv[1]);
    // A test's day passes in seconds: each sweep of the logs follows soon after midnight.
    if (shift) collector.SetSweepPeriod(std::chrono::milliseconds(200));
    return collector.Run();
  } catch (const FolderError& error) {
    Say(error.what());
    return kExitFolders;
  } catch (const std::exception& error) {
    Say(error.what());
    return kExitStartFault;
  }
}
