#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "SocketLayer.h"

namespace telvaro {

namespace {

int Fd(SocketLayer::Socket socket) {
  return static_cast<int>(socket);
}

sockaddr_in Inet(Destination to) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(to.address);
  address.sin_port = htons(to.port);
  return address;
}

}  // namespace

SocketLayer::Socket SocketLayer::NewUdpSocket(std::string& error) {
  // Non-blocking: a read that finds the queue empty returns at once.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return kNoSocket;
  }
  return fd;
}

bool SocketLayer::BindNeverBroadcasting(Socket socket, Destination local, std::string& error) {
  const sockaddr_in address = Inet(local);
  // Never broadcasting, whatever the system's default for a new socket.
  const int off = 0;
  if (::bind(Fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::setsockopt(Fd(socket), SOL_SOCKET, SO_BROADCAST, &off, sizeof off) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

std::uint16_t SocketLayer::LocalPort(Socket socket) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

bool SocketLayer::SendTo(Socket socket, Destination to, const std::uint8_t* data,
                         std::size_t length) {
  const sockaddr_in remote = Inet(to);
  return ::sendto(Fd(socket), data, length, 0, reinterpret_cast<const sockaddr*>(&remote),
                  sizeof remote) == static_cast<ssize_t>(length);
}

SocketLayer::Received SocketLayer::ReceiveFrom(Socket socket, std::uint8_t* buffer,
                                               std::size_t capacity, std::size_t& length,
                                               Destination& from) {
  for (;;) {
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    // MSG_TRUNC: the whole datagram's length, so a longer one is told from one that fits.
    const ssize_t n = ::recvfrom(Fd(socket), buffer, capacity, MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Received::kEmpty;
    from = {ntohl(sender.sin_addr.s_addr), ntohs(sender.sin_port)};
    if (n < 0) return Received::kFailed;
    if (static_cast<std::size_t>(n) > capacity) return Received::kTooLong;
    length = static_cast<std::size_t>(n);
    return Received::kDatagram;
  }
}

bool SocketLayer::WaitReadable(Socket socket, std::chrono::milliseconds timeout) {
  pollfd wanted{Fd(socket), POLLIN, 0};
  return ::poll(&wanted, 1, static_cast<int>(timeout.count())) > 0 &&
         (wanted.revents & POLLIN) != 0;
}

bool SocketLayer::NotifyReadable(Socket, std::uintptr_t, unsigned, std::string& error) {
  error = "no readiness messages on this system";
  return false;
}

void SocketLayer::Close(Socket socket) {
  ::close(Fd(socket));
}

std::vector<std::uint32_t> SocketLayer::LookUpIPv4(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  std::vector<std::uint32_t> addresses;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
      sockaddr_in inet{};
      std::memcpy(&inet, entry->ai_addr, sizeof inet);
      addresses.push_back(ntohl(inet.sin_addr.s_addr));
    }
  }
  ::freeaddrinfo(found);
  return addresses;
}

}  // namespace telvaro
