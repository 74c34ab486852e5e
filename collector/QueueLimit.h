#pragma once

// QueueLimitMB over the journal: past it the oldest segment leaves with every reading still
// waiting in it (the oldest readings of all, never the CSV), so that the journal's disk stays
// within the limit and one segment. Each module that loses readings says so once per
// passing, until the journal has room for a segment more below the limit.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace telvaro::collector {

class QueueLimit {
 public:
  QueueLimit(std::uint64_t limitBytes, std::uint64_t segmentBytes)
      : limit_(limitBytes), segment_(segmentBytes) {}

  // The size of one segment for a limit: small enough that a few fit in it.
  static std::uint64_t SegmentFor(std::uint64_t limitBytes);

  // Whether a journal of `bytes` must lose its oldest segment.
  bool Over(std::uint64_t bytes) const { return bytes > limit_; }
  // `module` lost readings: true when this begins its passing, to be told.
  bool Dropping(std::size_t module);
  // With the journal at `bytes`: well below the limit, the next passing is told again.
  void Relieve(std::uint64_t bytes);

 private:
  std::uint64_t limit_, segment_;
  std::vector<bool> over_;
};

}  // namespace telvaro::collector
