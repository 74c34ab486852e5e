#include "runtime/UdpEndpoint.h"

#include "runtime/Errors.h"

namespace telvaro {

std::optional<std::uint32_t> ParseDottedAddress(const std::string& text) {
  std::uint32_t address = 0;
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const std::size_t first = at;
    std::uint32_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
      if (value > 255) return std::nullopt;
      ++at;
    }
    if (at == first) return std::nullopt;
    address = (address << 8) | value;
  }
  if (at != text.size() || address == 0xFFFFFFFFu) return std::nullopt;
  return address;
}

UdpEndpoint::UdpEndpoint(SocketLayer& sockets, HostResolver resolver)
    : sockets_(sockets), resolver_(std::move(resolver)) {
  if (!resolver_) resolver_ = [this](const std::string& host) { return sockets_.Resolve(host); };
  std::string error;
  socket_ = sockets_.OpenUdp(0, error);
  if (socket_ == SocketLayer::kNoSocket) throw ESockError(TextId::kCannotBind, {error});
  localPort_ = sockets_.LocalPort(socket_);
}

UdpEndpoint::~UdpEndpoint() {
  sockets_.Close(socket_);
}

std::uint32_t UdpEndpoint::ResolveRemoteHost() {
  std::optional<std::uint32_t> address;
  // Longer text would not fit the host buffer: it fails as a lookup, unlooked.
  const bool fits = remoteHost_.size() <= kMaxHostText;
  if (fits) address = ParseDottedAddress(remoteHost_);
  if (!address) {
    if (fits) address = resolver_(remoteHost_);
    if (!address) {
      if (OnInvalidHost) OnInvalidHost();
      if (fits) address = resolver_(remoteHost_);
      if (!address) throw ESockError(TextId::kHostLookupCanceled);
    }
  }
  if (*address == 0) throw ESockError(TextId::kNullRemoteAddress);
  return *address;
}

Destination UdpEndpoint::SendBuffer(const std::uint8_t* data, int length) {
  if (length <= 0 || data == nullptr) {
    if (OnBufferInvalid) OnBufferInvalid();
    return {};
  }
  const Destination to{ResolveRemoteHost(), static_cast<std::uint16_t>(remotePort_ & 0xFFFF)};
  // A failed send is not reported: the reply timeout covers it.
  sockets_.SendTo(socket_, to, data, static_cast<std::size_t>(length));
  return to;
}

bool UdpEndpoint::ReadPending() {
  for (int pass = 0; pass < kDatagramsPerPass; ++pass) {
    std::size_t length = 0;
    Destination from;
    const SocketLayer::Received received =
        sockets_.ReceiveFrom(socket_, last_.data(), last_.size(), length, from);
    if (received == SocketLayer::Received::kEmpty) return false;
    const bool read = received == SocketLayer::Received::kDatagram;
    const Datagram datagram{std::span<const std::uint8_t>(last_.data(), read ? length : 0),
                            read ? static_cast<int>(length) : -1, from};
    if (OnDataReceived) OnDataReceived(datagram);
    // A failed read is told once; the next notification brings whatever follows.
    if (received == SocketLayer::Received::kFailed) return false;
  }
  return true;
}

}  // namespace telvaro
