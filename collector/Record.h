#pragma once

// One record of the journal, a line a person can read and a program can check:
//
//   1c291ca3 r press-1 1234 {"seq": 1234, "time": "...", "head": "D100", "values": [1, -2]}
//   0b77c3aa s press-1 1235 1491
//
// The first field is the CRC-32 (zlib's, as `python3 -c 'import zlib'` computes it) of the
// rest of the line in hexadecimal. An `r` record is a reading: the module, its seq and its
// values payload as published. An `s` record is a module's seqs: the next one to use and
// the first one not yet reserved; the journal's newest `s` record of a module bounds every
// seq it has used.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telvaro::collector {

// Seqs from here on are refused as absurd: past 2^53 a consumer that reads JSON numbers
// as doubles cannot tell two seqs apart.
inline constexpr std::uint64_t kSeqLimit = std::uint64_t{1} << 53;

struct Record {
  enum class Kind { kReading, kSeqs };
  Kind kind = Kind::kReading;
  std::string_view module;
  std::uint64_t seq = 0;       // a reading's, or the next one to use
  std::uint64_t reserved = 0;  // of kSeqs: the first seq not yet reserved
  std::string_view payload;    // of kReading
};

// The line with its line feed.
std::string ReadingRecord(std::string_view module, std::uint64_t seq, std::string_view payload);
std::string SeqsRecord(std::string_view module, std::uint64_t next, std::uint64_t reserved);

// The record a line (without its line feed) holds, when every part of it checks: the
// checksum, the module's name, the seqs (1 and up, below kSeqLimit, none reserved below the
// next) and a reading's payload against its seq. The views point into `line`.
std::optional<Record> ParseRecord(std::string_view line);

bool IsModuleName(std::string_view name);

}  // namespace telvaro::collector
