#include "collector/Record.h"

#include <zlib.h>

#include <charconv>
#include <cstdio>

#include "collector/Payload.h"

namespace telvaro::collector {

namespace {

constexpr std::size_t kCrcDigits = 8;

std::uint32_t Crc(std::string_view text) {
  return static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
}

std::string Sealed(const std::string& body) {
  char crc[kCrcDigits + 2];
  std::snprintf(crc, sizeof crc, "%08x ", static_cast<unsigned>(Crc(body)));
  std::string line;
  line.reserve(body.size() + sizeof crc);
  line.append(crc).append(body).push_back('\n');
  return line;
}

// The next field up to a space (or to the end when `last`).
bool Field(std::string_view& text, std::string_view& field, bool last = false) {
  const std::size_t space = last ? text.size() : text.find(' ');
  if (space == std::string_view::npos || space == 0) return false;
  field = text.substr(0, space);
  text.remove_prefix(last ? space : space + 1);
  return true;
}

bool Number(std::string_view field, std::uint64_t& value) {
  if (field.size() > 1 && field.front() == '0') return false;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  return error == std::errc() && end == field.data() + field.size() && value >= 1 &&
         value < kSeqLimit;
}

}  // namespace

bool IsModuleName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool good = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    if (!good) return false;
  }
  return true;
}

std::string ReadingRecord(std::string_view module, std::uint64_t seq, std::string_view payload) {
  std::string body;
  body.reserve(module.size() + payload.size() + 24);
  body.append("r ").append(module).append(" ").append(std::to_string(seq)).append(" ");
  body.append(payload);
  return Sealed(body);
}

std::string SeqsRecord(std::string_view module, std::uint64_t next, std::uint64_t reserved) {
  std::string body = "s ";
  body.append(module).append(" ").append(std::to_string(next)).append(" ");
  body.append(std::to_string(reserved));
  return Sealed(body);
}

std::optional<Record> ParseRecord(std::string_view line) {
  if (line.size() < kCrcDigits + 1 || line[kCrcDigits] != ' ') return std::nullopt;
  std::uint32_t crc = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + kCrcDigits, crc, 16);
  if (error != std::errc() || end != line.data() + kCrcDigits) return std::nullopt;
  std::string_view body = line.substr(kCrcDigits + 1);
  if (Crc(body) != crc) return std::nullopt;

  Record record;
  std::string_view kind, number;
  if (!Field(body, kind) || !Field(body, record.module) || !IsModuleName(record.module)) {
    return std::nullopt;
  }
  if (kind == "r") {
    record.kind = Record::Kind::kReading;
    if (!Field(body, number) || !Number(number, record.seq)) return std::nullopt;
    record.payload = body;
    if (!IsValuesPayload(record.payload, record.seq)) return std::nullopt;
    return record;
  }
  if (kind == "s") {
    record.kind = Record::Kind::kSeqs;
    std::string_view reserved;
    if (!Field(body, number) || !Number(number, record.seq) || !Field(body, reserved, true) ||
        !Number(reserved, record.reserved) || record.reserved < record.seq) {
      return std::nullopt;
    }
    return record;
  }
  return std::nullopt;
}

}  // namespace telvaro::collector
