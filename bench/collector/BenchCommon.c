#define _DEFAULT_SOURCE
#include "BenchCommon.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int64_t WallMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

size_t FormatMessageTime(int64_t ms, char* out, size_t size) {
  const time_t seconds = (time_t)(ms / 1000);
  struct tm local;
  localtime_r(&seconds, &local);
  const long offset = local.tm_gmtoff / 60;
  const long magnitude = labs(offset);
  const int n =
      snprintf(out, size, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", local.tm_year + 1900,
               local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
               (int)(ms % 1000), offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return n < 0 ? 0 : (size_t)n;
}

int64_t ParseMessageTime(const char* text) {
  struct tm t = {0};
  int millis = 0, offsetHours = 0, offsetMinutes = 0;
  char sign = 0;
  if (sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c%2d:%2d", &t.tm_year, &t.tm_mon, &t.tm_mday,
             &t.tm_hour, &t.tm_min, &t.tm_sec, &millis, &sign, &offsetHours,
             &offsetMinutes) != 10 ||
      (sign != '+' && sign != '-')) {
    return -1;
  }
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  const int64_t offset = (int64_t)(offsetHours * 60 + offsetMinutes) * 60 * (sign == '-' ? -1 : 1);
  return ((int64_t)timegm(&t) - offset) * 1000 + millis;
}
