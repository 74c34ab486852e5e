// The log line for any clock reading, words and counts: the exact layout, every field
// its word or empty, never past the line buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/CsvLog.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

std::int32_t Take32(const std::uint8_t*& data, std::size_t& size) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4 && size > 0; ++i, --size) value |= std::uint32_t{*data++} << (8 * i);
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace telvaro;
  LocalTime now;
  // Real clock readings, with a few out-of-range ones that must still fit.
  now.year = Take32(data, size) % 10000;
  now.month = Take32(data, size) % 100;
  now.day = Take32(data, size) % 100;
  now.hour = Take32(data, size) % 100;
  now.minute = Take32(data, size) % 100;
  now.second = Take32(data, size) % 100;
  const std::int32_t replyWords = Take32(data, size) % 1100;
  const std::int32_t deviceNum = Take32(data, size);
  ValueArray values{};
  std::memcpy(values.data(), data, std::min(size, sizeof values));

  const std::string line = FormatLogLine(now, {values, replyWords, deviceNum});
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
