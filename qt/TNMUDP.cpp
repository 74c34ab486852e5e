#include "qt/TNMUDP.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr int kDatagramsPerPass = 256;

}  // namespace

std::optional<std::uint32_t> SystemResolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  std::optional<std::uint32_t> address;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
      sockaddr_in inet{};
      std::memcpy(&inet, entry->ai_addr, sizeof inet);
      address = ntohl(inet.sin_addr.s_addr);
      break;
    }
  }
  freeaddrinfo(found);
  return address;
}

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
  // All ones is what an invalid address parses to, so it counts as a name.
  if (at != text.size() || address == 0xFFFFFFFFu) return std::nullopt;
  return address;
}

TNMUDP::TNMUDP(QObject* parent, HostResolver resolver)
    : QObject(parent), resolver_(resolver ? std::move(resolver) : SystemResolve) {
  // Non-blocking: a read that finds the queue empty returns at once.
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket_ < 0) {
    throw ESockError(std::string("Cannot bind the UDP socket: ") + std::strerror(errno));
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t length = sizeof local;
  if (::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(socket_);
    throw ESockError("Cannot bind the UDP socket: " + reason);
  }
  // This endpoint never broadcasts, whatever the system's default for a new socket.
  const int off = 0;
  if (::setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &off, sizeof off) != 0) {
    ::close(socket_);
    throw ESockError("Cannot set up the UDP socket: broadcasting stays enabled");
  }
  localPort_ = ntohs(local.sin_port);
  // A readable socket keeps the notifier firing until it is read empty, so no datagram is
  // left waiting for a notification that never comes.
  readable_ = new QSocketNotifier(socket_, QSocketNotifier::Read, this);
  connect(readable_, &QSocketNotifier::activated, this, &TNMUDP::ReadPending);
}

TNMUDP::~TNMUDP() {
  delete readable_;
  ::close(socket_);
}

std::uint32_t TNMUDP::ResolveRemoteHost() {
  std::optional<std::uint32_t> address;
  // Longer text would not fit the host buffer: it fails as a lookup, unlooked.
  const bool fits = remoteHost_.size() <= kMaxHostText;
  if (fits) address = ParseDottedAddress(remoteHost_);
  if (!address) {
    if (fits) address = resolver_(remoteHost_);
    if (!address) {
      bool handled = false;
      if (OnInvalidHost) OnInvalidHost(handled);
      if (fits) address = resolver_(remoteHost_);
      if (!address) throw ESockError("Host Lookup Canceled");
    }
  }
  if (*address == 0) throw ESockError("Null Remote Address");
  return *address;
}

telvaro::Destination TNMUDP::SendBuffer(const std::uint8_t* data, int length) {
  if (length <= 0 || data == nullptr) {
    bool handled = false;
    if (OnBufferInvalid) OnBufferInvalid(handled);
    return {};
  }
  const telvaro::Destination to{ResolveRemoteHost(),
                                static_cast<std::uint16_t>(remotePort_ & 0xFFFF)};
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_addr.s_addr = htonl(to.address);
  remote.sin_port = htons(to.port);
  // A failed send is not reported: the reply timeout covers it.
  (void)::sendto(socket_, data, static_cast<std::size_t>(length), 0,
                 reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
  return to;
}

void TNMUDP::ReadPending() {
  // A flood must not starve the event loop: after a pass the notifier, still readable,
  // brings the rest in the loop's next turn.
  for (int pass = 0; pass < kDatagramsPerPass; ++pass) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // One byte more than a read may take tells a longer datagram from one that fits.
    const ssize_t read = ::recvfrom(socket_, last_.data(), kMaxDatagram + 1, 0,
                                    reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    const int count = read >= 0 && read <= kMaxDatagram ? static_cast<int>(read) : -1;
    const std::span<const std::uint8_t> bytes(last_.data(),
                                              static_cast<std::size_t>(std::max(count, 0)));
    const telvaro::Destination sender{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
    if (OnDataReceived) OnDataReceived(bytes, count, sender);
    // A failed read is told once; the notifier brings whatever follows.
    if (read < 0) return;
  }
}
