#include "Trend.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace telvaro {

namespace {

constexpr std::int64_t kDay = 86400;

}  // namespace

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

std::int64_t SecondsOf(const LocalTime& time) {
  using namespace std::chrono;
  const sys_days date = year{time.year} / month{static_cast<unsigned>(time.month)} /
                        day{static_cast<unsigned>(time.day)};
  return date.time_since_epoch().count() * kDay + time.hour * 3600 + time.minute * 60 + time.second;
}

LocalTime LocalTimeOf(std::int64_t seconds) {
  using namespace std::chrono;
  const std::int64_t days = FloorDiv(seconds, kDay);
  const auto inDay = static_cast<int>(seconds - days * kDay);
  const year_month_day date{sys_days{std::chrono::days{days}}};
  return {static_cast<int>(date.year()),
          static_cast<int>(unsigned{date.month()}),
          static_cast<int>(unsigned{date.day()}),
          inDay / 3600,
          inDay / 60 % 60,
          inDay % 60};
}

std::int64_t IntervalSeconds(std::uint32_t intervalMs) {
  return std::max<std::int64_t>(1, intervalMs / 1000);
}

bool Joins(std::int64_t step, std::int64_t intervalSeconds) {
  return step >= 0 && step < 2 * intervalSeconds;
}

std::string FormatLocalTime(const LocalTime& time) {
  char text[48];
  std::snprintf(text, sizeof text, "%4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d", time.year, time.month,
                time.day, time.hour, time.minute, time.second);
  return text;
}

}  // namespace telvaro
