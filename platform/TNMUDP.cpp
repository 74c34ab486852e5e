#include "platform/TNMUDP.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QHostAddress>
#include <QTimer>
#include <algorithm>
#include <cstdio>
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
    : QObject(parent), socket_(this), resolver_(resolver ? std::move(resolver) : SystemResolve) {
  if (!socket_.bind(QHostAddress::AnyIPv4, 0)) {
    throw ESockError("Cannot bind the UDP socket: " + socket_.errorString().toStdString());
  }
  // Qt enables broadcasting on every datagram socket; this endpoint never broadcasts.
  const int off = 0;
  if (setsockopt(static_cast<int>(socket_.socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &off,
                 sizeof off) != 0) {
    throw ESockError("Cannot set up the UDP socket: broadcasting stays enabled");
  }
  connect(&socket_, &QUdpSocket::readyRead, this, &TNMUDP::ReadPending);
}

std::uint16_t TNMUDP::LocalPort() const {
  return socket_.localPort();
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
  // A failed send is not reported: the reply timeout covers it.
  socket_.writeDatagram(reinterpret_cast<const char*>(data), length, QHostAddress(to.address),
                        to.port);
  return to;
}

void TNMUDP::ReadPending() {
  // Every readyRead must be answered by a read, even when an earlier pass has already
  // emptied the queue: QUdpSocket latches an unanswered notification and then switches
  // its notifier off for good. So the loop always ends on a read, not on a peek.
  for (int pass = 0; pass < kDatagramsPerPass; ++pass) {
    const bool pending = socket_.hasPendingDatagrams();
    QHostAddress sender;
    quint16 senderPort = 0;
    // One byte more than a read may take tells a longer datagram from one that fits.
    const qint64 read = socket_.readDatagram(reinterpret_cast<char*>(last_.data()),
                                             kMaxDatagram + 1, &sender, &senderPort);
    // Nothing was queued: that read only re-armed the notification. A datagram that
    // came in between the peek and the read is taken by it and delivered below.
    if (!pending && read < 0) return;
    const int count = read >= 0 && read <= kMaxDatagram ? static_cast<int>(read) : -1;
    const std::span<const std::uint8_t> bytes(last_.data(),
                                              static_cast<std::size_t>(std::max(count, 0)));
    if (OnDataReceived) OnDataReceived(bytes, count, {sender.toIPv4Address(), senderPort});
  }
  // A flood must not starve the event loop; the rest of the queue follows in a posted pass.
  QTimer::singleShot(0, this, &TNMUDP::ReadPending);
}
