// The log line for any clock reading, words and counts: the exact layout, every field
// its word or empty, never past the line buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/CsvLog.h"
#include "fuzz/FuzzInput.h"

namespace {

using telvaro::fuzzing::Fail;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace telvaro;
  fuzzing::FuzzInput in(data, size);
  const auto take32 = [&in] { return static_cast<std::int32_t>(in.Take<std::uint32_t>()); };
  LocalTime now;
  // Real clock readings, with a few out-of-range ones that must still fit.
  now.year = take32() % 10000;
  now.month = take32() % 100;
  now.day = take32() % 100;
  now.hour = take32() % 100;
  now.minute = take32() % 100;
  now.second = take32() % 100;
  const std::int32_t replyWords = take32() % 1100;
  const std::int32_t deviceNum = take32();
  ValueArray values{};
  const std::span<const std::uint8_t> words = in.Bytes(sizeof values);
  std::copy(words.begin(), words.end(), reinterpret_cast<std::uint8_t*>(values.data()));

  const std::string line = FormatLogLine(now, {values, replyWords, deviceNum, {}, 1000});
  if (line.size() > 8192) Fail("longer than the line buffer");
  if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) Fail("line end");
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%4.4d-%2.2d-%2.2d,%2.2d:%2.2d:%2.2d,", now.year, now.month,
                now.day, now.hour, now.minute, now.second);
  if (line.rfind(stamp, 0) != 0) Fail("date and time");
  const long fields = deviceNum < 0 ? 0 : (deviceNum > 1024 ? 1024 : deviceNum);
  std::string expected = stamp;
  for (long i = 0; i < fields; ++i) {
    if (i > 0) expected += ',';
    if (i < replyWords) expected += std::to_string(values[static_cast<std::size_t>(i)]);
  }
  expected += "\r\n";
  if (line != expected) Fail("fields");
  for (char c : line) {
    if (static_cast<unsigned char>(c) > 0x7F) Fail("not ASCII");
  }
  return 0;
}
