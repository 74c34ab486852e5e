#include "collector/Payload.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/CsvLine.h"
#include "core/DeviceLabel.h"

namespace telvaro::collector {

namespace {

constexpr std::string_view kSeqOpening = "{\"seq\": ";
constexpr std::string_view kValuesClosing = "]}";

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

// Takes `word` off the front of `text`.
bool Skip(std::string_view& text, std::string_view word) {
  if (text.substr(0, word.size()) != word) return false;
  text.remove_prefix(word.size());
  return true;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// "2026-12-17T14:35:25.120+09:00": digits where IsoTime writes digits, its marks elsewhere.
bool SkipIsoTime(std::string_view& text) {
  constexpr std::string_view kShape = "\"0000-00-00T00:00:00.000+00:00\"";
  if (text.size() < kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char want = kShape[i];
    const char got = text[i];
    const bool good = want == '0'   ? IsDigit(got)
                      : want == '+' ? got == '+' || got == '-'
                                    : got == want;
    if (!good) return false;
  }
  text.remove_prefix(kShape.size());
  return true;
}

// A device label between quotes: capitals and digits, or "?" and the number of a device
// code the table lacks.
bool SkipLabel(std::string_view& text) {
  if (!Skip(text, "\"")) return false;
  std::size_t n = 0;
  while (n < text.size() && n < 16 &&
         (IsDigit(text[n]) || (text[n] >= 'A' && text[n] <= 'Z') || text[n] == '?'))
    ++n;
  if (n == 0) return false;
  text.remove_prefix(n);
  return Skip(text, "\"");
}

bool SkipWord(std::string_view& text) {
  std::int16_t word = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), word);
  if (error != std::errc() || end == text.data()) return false;
  // No leading zeros or "-0": the text is one ValuesPayload writes.
  const std::size_t length = static_cast<std::size_t>(end - text.data());
  if (std::string_view(text.data(), length) != std::to_string(word)) return false;
  text.remove_prefix(length);
  return true;
}

}  // namespace

std::string ValuesPayload(std::uint64_t seq, const ReadingTime& time, const Reading& reading) {
  const int words = std::min(reading.replyWords, FieldCount(reading.deviceNum));
  std::string out;
  out.reserve(96 + 8 * static_cast<std::size_t>(std::max(words, 0)));
  out += kSeqOpening;
  out += std::to_string(seq);
  out += ", \"time\": ";
  AppendJsonString(out, IsoTime(time));
  out += ", \"head\": ";
  AppendJsonString(out, DeviceLabel(reading.devices, 0));
  out += ", \"values\": [";
  char number[8];
  for (int i = 0; i < words; ++i) {
    if (i > 0) out += ", ";
    const auto end = std::to_chars(number, number + sizeof number, reading.values[i]).ptr;
    out.append(number, end);
  }
  out += kValuesClosing;
  return out;
}

std::string StatusPayload(std::string_view state, std::string_view text, const ReadingTime& time,
                          std::uint64_t dropped, std::string_view client) {
  std::string out = "{\"state\": ";
  AppendJsonString(out, state);
  out += ", \"text\": ";
  AppendJsonString(out, text);
  out += ", \"time\": ";
  AppendJsonString(out, IsoTime(time));
  out += ", \"dropped\": " + std::to_string(dropped) + ", \"client\": ";
  AppendJsonString(out, client);
  out += "}";
  return out;
}

bool IsValuesPayload(std::string_view text, std::uint64_t seq) {
  if (!Skip(text, kSeqOpening) || !Skip(text, std::to_string(seq)) || !Skip(text, ", \"time\": ") ||
      !SkipIsoTime(text) || !Skip(text, ", \"head\": ") || !SkipLabel(text) ||
      !Skip(text, ", \"values\": [")) {
    return false;
  }
  if (Skip(text, kValuesClosing)) return text.empty();
  for (std::size_t words = 0; words < kMaxFields; ++words) {
    if (!SkipWord(text)) return false;
    if (Skip(text, kValuesClosing)) return text.empty();
    if (!Skip(text, ", ")) return false;
  }
  return false;
}

}  // namespace telvaro::collector
