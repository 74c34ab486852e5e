// Memory as the run grows: the real poll cycle and CSV log driven as fast as they go by a
// hand-advanced clock and timers, one simulated second per cycle, with a timeout and a stray
// datagram now and then. Resident and heap memory after 10^3 cycles against after 10^6.
// Usage: telvaro_memory_bench [--cycles N]
#include <malloc.h>
#include <unistd.h>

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
#include "core/PollCycle.h"

namespace {

using namespace telvaro;

class ManualTimer final : public ITimer {
 public:
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
  explicit ManualTimer(const std::uint64_t& now) : now_(now) {}
  void SetInterval(std::uint32_t milliseconds) override {
    if (milliseconds == interval_) return;
    interval_ = milliseconds;
    Restart();
  }
  std::uint32_t Interval() const override { return interval_; }
  void SetEnabled(bool enabled) override {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Restart();
  }
  bool Enabled() const override { return enabled_; }
  // Fires when the deadline is reached by now.
  void Fire(const std::function<void()>& handler) {
    if (deadline_ > now_) return;
    deadline_ = now_ + interval_;
    handler();
  }

 private:
  void Restart() { deadline_ = enabled_ && interval_ ? now_ + interval_ : kNever; }
  const std::uint64_t& now_;
  std::uint32_t interval_ = 1000;
  bool enabled_ = false;
  std::uint64_t deadline_ = kNever;
};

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

// Hands the cycle each reply as the endpoint would; nothing leaves the process.
class ReplyingEndpoint final : public IUdpEndpoint {
 public:
  void SetRemoteHost(const std::string& host) override { host_ = host; }
  void SetRemotePort(std::int32_t port) override { port_ = port; }
  Destination SendBuffer(const std::uint8_t* data, int length) override {
    if (length == 21 && host_ == "127.0.0.1") {
      length_ = bench::BuildReply(data, data[19] | (data[20] << 8), reply_);
    }
    return {0x7F000001u, static_cast<std::uint16_t>(port_)};
  }
  // The reply to the last request, as the socket would hand it over.
  std::span<const std::uint8_t> Reply() const {
    return {reply_, static_cast<std::size_t>(length_)};
  }
  int Length() const { return length_; }

 private:
  std::string host_;
  std::int32_t port_ = 0;
  std::uint8_t reply_[2048]{};
  int length_ = 0;
};

class StatusView final : public IMonitorView {
 public:
  void SetStatusText(const std::string& text) override { status = text; }
  void SetRunningIndicatorVisible(bool) override {}
  void SetRunEnabled(bool) override {}
  void SetStopEnabled(bool) override {}
  std::string status;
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
  constexpr Destination kModule{0x7F000001u, 5000}, kStray{0x7F000001u, 5001};
  bench::TempDir dir("telvaro-bench-memory");
  const std::string path = dir / "memory.csv";
  std::uint64_t now = 0;
  ManualTimer intervalTimer(now), replyTimer(now);
  ManualClock clock(now);
  ReplyingEndpoint endpoint;
  StatusView view;
  CsvLog log(path, clock);
  TMonitorSettings settings;
  settings.IPAddress = "127.0.0.1";  // never the default module address
  settings.PortNo = 5000;
  settings.TimeOut = 500;
  PollCycle cycle(settings, intervalTimer, replyTimer, endpoint, view, log);

  Memory early, late;
  const std::int64_t started = bench::NowNs();
  long logged = 0;
  try {
    cycle.Run();
    for (long i = 1; i <= cycles; ++i) {
      // A stray datagram now and then, from another port.
      if (i % 89 == 0) cycle.DatagramArrived(endpoint.Reply(), endpoint.Length(), kStray);
      // Every 97th reply never comes: the reply timer reports it.
      if (i % 97 != 0) {
        cycle.DatagramArrived(endpoint.Reply(), endpoint.Length(), kModule);
        ++logged;
      }
      now += settings.TimeOut;
      replyTimer.Fire([&] { cycle.ReplyTimeout(); });
      now += 1000 - settings.TimeOut;
      intervalTimer.Fire([&] { cycle.IntervalTick(); });
      if (i == kEarly) early = Measure(path);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "memory bench: %s\n", error.what());
    return 1;
  }
  late = Measure(path);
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
