#pragma once

// The CSV log's line, written and read by these alone: "2004-01-03,14:05:10,1,-1,4660"
// and CR LF. The date and time, then one field per word, each a signed 16-bit decimal
// or empty for a word the reply did not carry, at most kMaxFields of them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Interfaces.h"
#include "Reply.h"

namespace telvaro {

inline constexpr char kFieldSeparator = ',';
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::size_t kMaxFields = kValueArraySize;
// Each line is built in a buffer of this size: kMaxFields fields of at most seven
// characters with their commas, and the date and time, always fit.
inline constexpr std::size_t kLineBufferSize = 8192;
// The date and time up to the first field, "2004-01-03,14:05:10,": each 0 stands for a
// digit, every other character for itself.
inline constexpr std::string_view kDateTimeLayout = "0000-00-00,00:00:00,";

// The fields a line holds for this DeviceNum.
int FieldCount(std::int32_t deviceNum);

// One line with its line end: the reading's words up to its field count, those past the
// words the reply carried left empty so that columns stay aligned.
std::string FormatLogLine(const LocalTime& now, const Reading& reading);

enum class LineFault { kNone, kNoDateTime, kBadValue, kTooManyValues, kLineTooLong };

// One line as the log writes it: what stands before its line feed, where the CR before
// the line feed is taken off (an LF alone ends a line too). `values` and `present` get one
// entry a field; an empty field is present 0.
LineFault ReadLogLine(std::string_view line, LocalTime& time, std::vector<std::int16_t>& values,
                      std::vector<std::uint8_t>& present);

}  // namespace telvaro
