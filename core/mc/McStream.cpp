#include "McStream.h"

#include "McWire.h"

namespace telvaro::mc {

namespace {

// Bytes (binary) or characters (ASCII) up to and with the length field, and where it is.
struct Header {
  std::size_t lengthAt;
  std::size_t size;
};

Header HeaderOf(Frame frame, Code code) {
  const std::size_t unit = code == Code::kAscii ? 2 : 1;
  // Subheader 2, (4E: serial 2, fixed 2), route 5, length 2.
  const std::size_t lengthAt = (frame == Frame::k4E ? 6 : 2) + 5;
  return {lengthAt * unit, (lengthAt + 2) * unit};
}

Cut CutByLength(Frame frame, Code code, std::span<const std::uint8_t> stream) {
  const Header header = HeaderOf(frame, code);
  if (stream.size() < header.size) return {};
  Reader r(code, stream.subspan(header.lengthAt, header.size - header.lengthAt));
  const std::uint32_t length = r.Le(2);
  if (!r.Ok()) return {CutKind::kGarbage};
  const std::size_t whole = header.size + length;
  if (whole > StreamFramer::kMaxFrame) return {CutKind::kGarbage};
  if (stream.size() < whole) return {};
  return {CutKind::kFrame, whole};
}

// The subheader's first byte (binary) or first two characters (ASCII).
std::optional<std::uint32_t> FirstByte(Code code, std::span<const std::uint8_t> stream) {
  const std::size_t unit = code == Code::kAscii ? 2 : 1;
  if (stream.size() < unit) return std::nullopt;
  Reader r(code, stream.first(unit));
  const std::uint32_t value = r.Le(1);
  if (!r.Ok()) return 0x100;  // no byte a frame starts with
  return value;
}

}  // namespace

Cut CutRequest(Series series, Code code, std::span<const std::uint8_t> stream) {
  const auto first = FirstByte(code, stream);
  if (!first) return {};
  const std::size_t unit = code == Code::kAscii ? 2 : 1;
  if (series == Series::kFx3) {
    // Subheader, PC, timer 2, head 4, code 2, points, fixed 00.
    constexpr std::size_t kBatchRead = 12;
    if (*first == 0x00 || *first == 0x01) {
      return stream.size() < kBatchRead * unit ? Cut{} : Cut{CutKind::kFrame, kBatchRead * unit};
    }
    if (*first > 0xFF) return {CutKind::kGarbage};
    return {CutKind::kFrame, stream.size()};
  }
  if (*first == 0x50) return CutByLength(Frame::k3E, code, stream);
  if (*first == 0x54) return CutByLength(Frame::k4E, code, stream);
  return {CutKind::kGarbage};
}

Cut CutReply(const Link& link, const Read& read, std::span<const std::uint8_t> stream) {
  if (link.frame != Frame::k1E) {
    const auto first = FirstByte(link.code, stream);
    if (!first) return {};
    if (*first != (link.frame == Frame::k4E ? 0xD4u : 0xD0u)) return {CutKind::kGarbage};
    return CutByLength(link.frame, link.code, stream);
  }
  // Subheader and completion code, then the data, or an abnormal code and 00 after 5B.
  const std::size_t unit = link.code == Code::kAscii ? 2 : 1;
  if (stream.size() < 2 * unit) return {};
  Reader r(link.code, stream.first(2 * unit));
  r.Le(1);
  const std::uint32_t completion = r.Le(1);
  if (!r.Ok()) return {CutKind::kGarbage};
  std::size_t length = 2 * unit;
  if (completion == completion::kPlcCannotProcess) {
    length += 2 * unit;
  } else if (completion == 0) {
    const std::size_t values = ValueCount(read);
    if (read.command == Command::kBatchBits) {
      length += link.code == Code::kAscii ? values : (values + 1) / 2;
    } else {
      length += values * 2 * unit;
    }
  }
  if (stream.size() < length) return {};
  return {CutKind::kFrame, length};
}

void StreamFramer::Append(std::span<const std::uint8_t> bytes) {
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

}  // namespace telvaro::mc
