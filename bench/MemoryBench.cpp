// Memory as the run grows: the real poll cycle and CSV log driven as fast as they go by a
// hand-advanced clock and timers, one simulated second per cycle, with a timeout and a stray
// datagram now and then. Resident and heap memory after 10^3 cycles against after 10^6.
// Usage: telvaro_memory_bench [--cycles N]
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/FakeModule.h"
#include "core/CsvLog.h"
#include "present/Program.h"
#include "tests/support/CycleFakes.h"
#include "tests/support/FakeBoxHost.h"
#include "tests/support/FakeMainWindow.h"
#include "tests/support/FakeSockets.h"

namespace {

using namespace telvaro;

// Local time that moves with the simulated milliseconds, across midnight and month ends.
class ManualClock final : public IClock {
 public:
  explicit ManualClock(const std::uint64_t& now) : now_(now), start_(std::time(nullptr)) {}
  LocalTime Now() override {
    const std::time_t at = start_ + static_cast<std::time_t>(now_ / 1000);
    std::tm local{};
    localtime_r(&at, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
  }

 private:
  const std::uint64_t& now_;
  std::time_t start_;
};

struct Memory {
  double rssKb = 0, heapBytes = 0, fileMb = 0;
};

Memory Measure(const std::string& path) {
  Memory memory;
  memory.rssKb = static_cast<double>(bench::StatusKb(::getpid(), "VmRSS"));
  memory.heapBytes = static_cast<double>(mallinfo2().uordblks);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file) {
    std::fseek(file, 0, SEEK_END);
    memory.fileMb = static_cast<double>(std::ftell(file)) / (1 << 20);
    std::fclose(file);
  }
  return memory;
}

}  // namespace

int main(int argc, char* argv[]) {
  long cycles = 1'000'000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--cycles") cycles = std::max(2000L, std::atol(argv[i + 1]));
  }
  constexpr long kEarly = 1000;
  bench::TempDir dir("telvaro-bench-memory");
  bench::WriteLoopbackIni(dir / "Telvaro.ini", 5000, 1, 500, 10);
  // The log goes to the working folder, as the program's does.
  if (::chdir(dir.Path().c_str()) != 0) {
    std::fprintf(stderr, "memory bench: cannot enter %s\n", dir.Path().c_str());
    return 1;
  }
  std::uint64_t now = 0;
  testing_support::FakeScheduler scheduler;
  testing_support::FakeTimer intervalTimer(scheduler), replyTimer(scheduler);
  ManualClock clock(now);
  // Each request is answered at once, so nothing leaves the process; now and then a stray
  // copy of the reply from another port comes first.
  testing_support::FakeSockets sockets;
  bool stray = false;
  std::uint8_t reply[2048];
  sockets.onSend = [&](Destination to, std::span<const std::uint8_t> request) {
    const int length = bench::BuildReply(request.data(), request[19] | (request[20] << 8), reply);
    const std::vector<std::uint8_t> bytes(reply, reply + length);
    if (stray)
      sockets.incoming.push_back({bytes, {to.address, static_cast<std::uint16_t>(to.port + 1)}});
    sockets.incoming.push_back({bytes, to});
  };
  UdpEndpoint endpoint(sockets);
  testing_support::FakeMainWindow window;
  window.keep = 1;
  testing_support::FakeBoxHost boxes;
  ErrorDisplay errors("Telvaro", boxes);
  Program program({dir / "Telvaro.ini", &clock}, intervalTimer, replyTimer, endpoint, window,
                  errors);
  intervalTimer.onTimer = [&] { program.IntervalTick(); };
  replyTimer.onTimer = [&] { program.ReplyTimeout(); };

  Memory early, late;
  const std::int64_t started = bench::NowNs();
  long logged = 0;
  program.FormCreate();
  const std::string logPath = program.LogFileName();
  program.Run();
  for (long i = 1; i <= cycles; ++i) {
    // Every 97th reply never comes: the reply timer reports it. A stray datagram now and
    // then, from another port.
    stray = (i + 1) % 89 == 0;
    if (i % 97 != 0) {
      endpoint.ReadPending();
      ++logged;
    } else {
      sockets.incoming.clear();
    }
    sockets.sent.clear();
    scheduler.Advance(1000);
    now += 1000;
    if (i == kEarly) early = Measure(logPath);
  }
  if (!boxes.posted.empty()) {
    boxes.Run();
    std::fprintf(stderr, "memory bench: %s\n", boxes.boxes.front().c_str());
    return 1;
  }
  late = Measure(logPath);
  const double seconds = static_cast<double>(bench::NowNs() - started) / 1e9;
  std::printf("memory: %ld cycles (%ld lines, %.0f MB of CSV) in %.1f s, %.1f us a cycle\n", cycles,
              logged, late.fileMb, seconds, seconds * 1e6 / static_cast<double>(cycles));
  const std::string after = "after " + std::to_string(cycles) + " cycles vs after 1000";
  bench::PrintRow("resident memory (VmRSS) " + after, late.rssKb / 1024, early.rssKb / 1024, "MB",
                  "goal <= 1.00");
  bench::PrintRow("heap in use (mallinfo2) " + after, late.heapBytes / 1024, early.heapBytes / 1024,
                  "kB", "goal <= 1.00");
  return 0;
}
