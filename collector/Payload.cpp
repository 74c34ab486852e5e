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
                          std::uint64_t dropped) {
  std::string out = "{\"state\": ";
  AppendJsonString(out, state);
  out += ", \"text\": ";
  AppendJsonString(out, text);
  out += ", \"time\": ";
  AppendJsonString(out, IsoTime(time));
  out += ", \"dropped\": " + std::to_string(dropped) + "}";
  return out;
}

std::uint64_t SeqOfPayload(std::string_view payload) {
  if (payload.size() < kSeqOpening.size() + kValuesClosing.size() ||
      payload.substr(0, kSeqOpening.size()) != kSeqOpening ||
      payload.substr(payload.size() - kValuesClosing.size()) != kValuesClosing) {
    return 0;
  }
  payload.remove_prefix(kSeqOpening.size());
  std::uint64_t seq = 0;
  const auto [end, error] = std::from_chars(payload.data(), payload.data() + payload.size(), seq);
  if (error != std::errc() || end == payload.data() || *end != ',') return 0;
  return seq;
}

}  // namespace telvaro::collector
