#include "Frame.h"

#include <algorithm>

namespace plcsim {

namespace {

constexpr std::uint8_t kRequestSubheader[] = {0x50, 0x00};
constexpr std::uint8_t kReplySubheader[] = {0xD0, 0x00};
constexpr std::size_t kRouteOffset = 2;
constexpr std::size_t kLengthOffset = 7;
constexpr std::size_t kCommandOffset = 11;

std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void PutLe16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

Bytes ReplyHeader(const Request& request, std::size_t dataLength) {
  Bytes out;
  out.reserve(kHeaderLength + dataLength);
  // Byte by byte: GCC 12 for mingw-w64 warns of a copy out of bounds in a range insert here.
  for (const std::uint8_t byte : kReplySubheader) out.push_back(byte);
  for (const std::uint8_t byte : request.route) out.push_back(byte);
  PutLe16(out, static_cast<std::uint16_t>(dataLength));
  return out;
}

}  // namespace

std::optional<Request> ParseRequest(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < kRequestFixedLength) return std::nullopt;
  if (!std::equal(std::begin(kRequestSubheader), std::end(kRequestSubheader), datagram.begin())) {
    return std::nullopt;
  }
  if (Le16(datagram, kLengthOffset) != datagram.size() - kHeaderLength) return std::nullopt;
  Request request{};
  std::copy_n(datagram.begin() + kRouteOffset, request.route.size(), request.route.begin());
  request.command = Le16(datagram, kCommandOffset);
  request.subcommand = Le16(datagram, kCommandOffset + 2);
  request.body = datagram.subspan(kRequestFixedLength);
  return request;
}

Bytes NormalReply(const Request& request, std::span<const std::uint16_t> words) {
  Bytes out = ReplyHeader(request, 2 + 2 * words.size());
  PutLe16(out, 0x0000);
  for (std::uint16_t w : words) PutLe16(out, w);
  return out;
}

Bytes ErrorReply(const Request& request, std::uint16_t endCode) {
  // End code (2), then route (5), command (2) and subcommand (2).
  constexpr std::size_t kErrorDataLength = 11;
  Bytes out = ReplyHeader(request, kErrorDataLength);
  PutLe16(out, endCode);
  out.insert(out.end(), request.route.begin(), request.route.end());
  PutLe16(out, request.command);
  PutLe16(out, request.subcommand);
  return out;
}

}  // namespace plcsim
