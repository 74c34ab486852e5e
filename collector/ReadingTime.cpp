#include "collector/ReadingTime.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace telvaro::collector {

ReadingTime SystemReadingClock::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec += static_cast<time_t>(shift_);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  ReadingTime time;
  time.local = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour,        local.tm_min,     local.tm_sec};
  time.millisecond = static_cast<int>(now.tv_nsec / 1000000);
  time.utcOffsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
  return time;
}

std::string IsoTime(const ReadingTime& time) {
  const LocalTime& t = time.local;
  const int offset = std::abs(time.utcOffsetMinutes);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second, time.millisecond,
                time.utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

bool SameDay(const LocalTime& a, const LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

}  // namespace telvaro::collector
