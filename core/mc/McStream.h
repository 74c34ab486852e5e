#pragma once

// A stream (TCP) carries frames back to back: each is cut by its header's length, whatever
// the reads split or join. A datagram is one frame and needs none of this.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "McCodec.h"

namespace telvaro::mc {

enum class CutKind {
  kNeedMore,  // the head of a frame, not yet all of it
  kFrame,     // `length` bytes make one frame
  kGarbage,   // no frame can start here: the stream is lost
};

struct Cut {
  CutKind kind = CutKind::kNeedMore;
  std::size_t length = 0;
};

// A request as the module's side cuts it. 1E has no length field: its batch reads have one
// size, and a frame of another command is what has arrived.
Cut CutRequest(Series series, Code code, std::span<const std::uint8_t> stream);
// A reply to `read` on `link`, as the client cuts it.
Cut CutReply(const Link& link, const Read& read, std::span<const std::uint8_t> stream);

// Bytes as they arrive, frames as they complete.
class StreamFramer {
 public:
  // Frames never grow past this; a longer one is garbage.
  static constexpr std::size_t kMaxFrame = 8192;

  void Append(std::span<const std::uint8_t> bytes);
  // The next whole frame, taken off the front; nothing when more is needed or the stream is
  // lost (then Lost() is true and stays so until Clear()).
  template <typename CutFn>
  std::optional<Bytes> Next(CutFn cut) {
    if (lost_) return std::nullopt;
    const Cut c = cut(std::span<const std::uint8_t>(buffer_));
    if (c.kind == CutKind::kGarbage ||
        (c.kind == CutKind::kFrame && (c.length > kMaxFrame || c.length > buffer_.size())) ||
        (c.kind == CutKind::kNeedMore && buffer_.size() > kMaxFrame)) {
      lost_ = true;
      return std::nullopt;
    }
    if (c.kind == CutKind::kNeedMore) return std::nullopt;
    Bytes frame(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(c.length));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(c.length));
    return frame;
  }
  bool Lost() const { return lost_; }
  std::size_t Buffered() const { return buffer_.size(); }
  void Clear() {
    buffer_.clear();
    lost_ = false;
  }

 private:
  Bytes buffer_;
  bool lost_ = false;
};

}  // namespace telvaro::mc
