#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "TcpSocket.h"

namespace plcsim::tcp {

namespace {

constexpr int kBacklog = 64;

bool NonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

Socket Bind(std::uint32_t address, std::uint16_t port, std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return kNoSocket;
  }
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(address);
  local.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      !NonBlocking(fd)) {
    error = std::strerror(errno);
    ::close(fd);
    return kNoSocket;
  }
  return fd;
}

bool Listen(Socket listener, std::string& error) {
  if (::listen(static_cast<int>(listener), kBacklog) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

std::uint16_t LocalPort(Socket socket) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (::getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&local), &size) != 0) {
    return 0;
  }
  return ntohs(local.sin_port);
}

Socket Accept(Socket listener, telvaro::Destination& peer) {
  sockaddr_in from{};
  socklen_t size = sizeof from;
  const int fd = ::accept4(static_cast<int>(listener), reinterpret_cast<sockaddr*>(&from), &size,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return kNoSocket;
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  peer.address = ntohl(from.sin_addr.s_addr);
  peer.port = ntohs(from.sin_port);
  return fd;
}

Received Receive(Socket socket, std::span<std::uint8_t> buffer, std::size_t& length) {
  const ssize_t n = ::recv(static_cast<int>(socket), buffer.data(), buffer.size(), 0);
  if (n > 0) {
    length = static_cast<std::size_t>(n);
    return Received::kData;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    return Received::kNothing;
  }
  return Received::kClosed;
}

bool Send(Socket socket, std::span<const std::uint8_t> bytes) {
  std::size_t sent = 0;
  // Replies are small: a peer whose window cannot take one is not reading.
  for (int tries = 0; sent < bytes.size() && tries < 100; ++tries) {
    const ssize_t n =
        ::send(static_cast<int>(socket), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      return false;
    }
  }
  return sent == bytes.size();
}

void Close(Socket socket) {
  ::close(static_cast<int>(socket));
}

}  // namespace plcsim::tcp
