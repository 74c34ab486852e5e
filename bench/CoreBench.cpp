// The per-reply work of the poll path: check, decode, format and append one line.
// Run: build/bench/telvaro_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/CsvLog.h"
#include "core/Reply.h"
#include "core/ValuesHistory.h"

namespace {

using namespace telvaro;

// The largest reply any transport delivers: 1018 words in 2048 bytes.
ReceiveBuffer LargestReply() {
  ReceiveBuffer buffer{};
  const int length = 2048 - 9;
  buffer[7] = length & 0xFF;
  buffer[8] = length >> 8;
  for (int i = 11; i < 2048; ++i) buffer[i] = static_cast<std::uint8_t>(i * 7);
  return buffer;
}

void BM_CheckReply(benchmark::State& state) {
  const ReceiveBuffer buffer = LargestReply();
  ValueArray values{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(CheckReply(2048, buffer, values));
  }
}
BENCHMARK(BM_CheckReply);

void BM_FormatLogLine(benchmark::State& state) {
  ValueArray values;
  values.fill(-32768);
  const auto count = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatLogLine({2004, 1, 3, 14, 5, 10}, {values, count, count}));
  }
}
BENCHMARK(BM_FormatLogLine)->Arg(10)->Arg(1024);

// Open, append and close for every line, as the log does.
void BM_AppendLine(benchmark::State& state) {
  char dir[] = "/tmp/telvaro-bench-XXXXXX";
  if (!::mkdtemp(dir)) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string name = std::string(dir) + "/bench.csv";
  SystemClock clock;
  CsvLog log(name, clock);
  ValueArray values{};
  const auto count = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) log.AppendLine({values, count, count});
  ::unlink(name.c_str());
  ::rmdir(dir);
}
BENCHMARK(BM_AppendLine)->Arg(10)->Arg(1024);

// What a good reply costs beyond its line while the values window is closed: its
// words kept in the ten-minute history, a line a second.
void BM_HistoryLineStored(benchmark::State& state) {
  SystemClock clock;
  ValuesHistory history(clock);
  ValueArray values;
  values.fill(1234);
  const auto count = static_cast<std::int32_t>(state.range(0));
  std::int64_t second = SecondsOf({2004, 1, 3, 14, 5, 10});
  for (auto _ : state)
    history.LineStored(LocalTimeOf(second++), {values, count, count, {0xA8, 0}, 1000});
}
BENCHMARK(BM_HistoryLineStored)->Arg(10)->Arg(960);

}  // namespace
