#pragma once

// The floors' CSV line: what a bare program writes for a reply with the C library alone,
// the local date and time, then each word, appended by open, write and close.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace bench_bare {

// `datagram` is a good reply of `size` bytes (at least the 11 before the words); false when
// the write fell short.
inline bool AppendBareLine(const char* path, const std::uint8_t* datagram, ssize_t size) {
  char line[8192];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  int length =
      std::snprintf(line, sizeof line, "%4.4d-%2.2d-%2.2d,%2.2d:%2.2d:%2.2d,", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  char* at = line + length;
  for (int w = 0; w < (size - 11) / 2; ++w) {
    if (w) *at++ = ',';
    at = std::to_chars(at, line + sizeof line,
                       static_cast<short>(datagram[11 + 2 * w] | (datagram[12 + 2 * w] << 8)))
             .ptr;
  }
  *at++ = '\r';
  *at++ = '\n';
  length = static_cast<int>(at - line);
  const int log = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ::lseek(log, 0, SEEK_END);
  const bool written = ::write(log, line, static_cast<std::size_t>(length)) == length;
  ::close(log);
  return written;
}

}  // namespace bench_bare
