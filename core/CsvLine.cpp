#include "CsvLine.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

namespace telvaro {

namespace {

// Where each number of the clock reading stands in kDateTimeLayout.
struct Place {
  std::size_t at, width;
};
constexpr Place kPlaces[] = {{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}};
constexpr std::size_t kPlaceCount = std::size(kPlaces);
constexpr int kMostOf[] = {1, 10, 100, 1000, 10000};

static_assert(kDateTimeLayout.size() == 20);
static_assert(kPlaces[kPlaceCount - 1].at + kPlaces[kPlaceCount - 1].width + 1 ==
              kDateTimeLayout.size());
static_assert(kDateTimeLayout.back() == kFieldSeparator);
// A full line: date and time, kMaxFields fields of "-32768" with their commas, the line end.
static_assert(kDateTimeLayout.size() + 7 * kMaxFields + kLineEnd.size() <= kLineBufferSize);

// Place i of the layout holds the value in its digits.
bool Fits(std::size_t i, int value) {
  return value >= 0 && value < kMostOf[kPlaces[i].width];
}

template <std::size_t I>
void PutDigits(char* line, int value) {
  for (std::size_t d = kPlaces[I].width; d-- > 0; value /= 10) {
    line[kPlaces[I].at + d] = static_cast<char>('0' + value % 10);
  }
}

template <std::size_t... I>
void PutAllDigits(char* line, const int (&numbers)[kPlaceCount], std::index_sequence<I...>) {
  (PutDigits<I>(line, numbers[I]), ...);
}

char* PutDateTime(char* at, const LocalTime& time) {
  const int numbers[kPlaceCount] = {time.year, time.month,  time.day,
                                    time.hour, time.minute, time.second};
  if (!(Fits(0, numbers[0]) && Fits(1, numbers[1]) && Fits(2, numbers[2]) && Fits(3, numbers[3]) &&
        Fits(4, numbers[4]) && Fits(5, numbers[5]))) {
    // A clock never gives these; they keep the printf form of the layout ("%4.4d" ...).
    for (std::size_t i = 0; i < kPlaceCount; ++i) {
      at += std::snprintf(at, 16, "%.*d", static_cast<int>(kPlaces[i].width), numbers[i]);
      *at++ = kDateTimeLayout[kPlaces[i].at + kPlaces[i].width];
    }
    return at;
  }
  // Put together in place, with no printf.
  std::memcpy(at, kDateTimeLayout.data(), kDateTimeLayout.size());
  PutAllDigits(at, numbers, std::make_index_sequence<kPlaceCount>());
  return at + kDateTimeLayout.size();
}

// The fields, joined by the separator, then the line end. A field this reply carried no
// word for stays empty rather than showing an older reading. Out of line, its loop takes
// an instruction a field less than inlined into FormatLogLine.
[[gnu::noinline]] char* PutFields(char* at, char* end, const Reading& reading) {
  // Held apart from the reading, which the line's characters could otherwise alias.
  const ValueArray& values = reading.values;
  const int replyWords = reading.replyWords;
  const int fields = FieldCount(reading.deviceNum);
  for (int i = 0; i < fields; ++i) {
    if (i > 0) *at++ = kFieldSeparator;
    if (i < replyWords) at = std::to_chars(at, end, values[i]).ptr;
  }
  std::memcpy(at, kLineEnd.data(), kLineEnd.size());
  return at + kLineEnd.size();
}

bool ReadDateTime(std::string_view line, LocalTime& time) {
  if (line.size() < kDateTimeLayout.size()) return false;
  for (std::size_t i = 0; i < kDateTimeLayout.size(); ++i) {
    const bool digit = kDateTimeLayout[i] == '0';
    if (digit ? line[i] < '0' || line[i] > '9' : line[i] != kDateTimeLayout[i]) return false;
  }
  int numbers[kPlaceCount];
  for (std::size_t i = 0; i < kPlaceCount; ++i) {
    numbers[i] = 0;
    for (std::size_t d = 0; d < kPlaces[i].width; ++d) {
      numbers[i] = numbers[i] * 10 + (line[kPlaces[i].at + d] - '0');
    }
  }
  time = {numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
  using namespace std::chrono;
  const year_month_day date{year{time.year}, month{static_cast<unsigned>(time.month)},
                            day{static_cast<unsigned>(time.day)}};
  // A leap second reads as 60.
  return date.ok() && time.hour < 24 && time.minute < 60 && time.second <= 60;
}

// An optional minus and up to five digits, within 16 bits.
bool ReadField(std::string_view field, std::int16_t& value) {
  const bool negative = field.front() == '-';
  const std::size_t digits = field.size() - (negative ? 1 : 0);
  if (digits == 0 || digits > 5) return false;
  int magnitude = 0;
  for (const char c : field.substr(negative ? 1 : 0)) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
  }
  const int signedValue = negative ? -magnitude : magnitude;
  if (signedValue < std::numeric_limits<std::int16_t>::min() ||
      signedValue > std::numeric_limits<std::int16_t>::max())
    return false;
  value = static_cast<std::int16_t>(signedValue);
  return true;
}

}  // namespace

int FieldCount(std::int32_t deviceNum) {
  return std::clamp<std::int32_t>(deviceNum, 0, static_cast<std::int32_t>(kMaxFields));
}

std::string FormatLogLine(const LocalTime& now, const Reading& reading) {
  char line[kLineBufferSize];
  char* at = PutDateTime(line, now);
  at = PutFields(at, line + sizeof line, reading);
  return std::string(line, at);
}

LineFault ReadLogLine(std::string_view line, LocalTime& time, std::vector<std::int16_t>& values,
                      std::vector<std::uint8_t>& present) {
  if (!line.empty() && line.back() == kLineEnd.front()) line.remove_suffix(1);
  if (line.size() > kLineBufferSize) return LineFault::kLineTooLong;
  if (!ReadDateTime(line, time)) return LineFault::kNoDateTime;
  values.clear();
  present.clear();
  // After the time's separator: nothing for no fields, else fields split at every separator.
  std::string_view rest = line.substr(kDateTimeLayout.size());
  for (bool more = !rest.empty(); more;) {
    if (values.size() == kMaxFields) return LineFault::kTooManyValues;
    const std::size_t separator = rest.find(kFieldSeparator);
    const std::string_view field = rest.substr(0, separator);
    std::int16_t value = 0;
    if (!field.empty() && !ReadField(field, value)) return LineFault::kBadValue;
    values.push_back(value);
    present.push_back(!field.empty());
    more = separator != std::string_view::npos;
    if (more) rest.remove_prefix(separator + 1);
  }
  return LineFault::kNone;
}

}  // namespace telvaro
