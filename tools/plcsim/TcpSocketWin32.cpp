#include <winsock2.h>
#include <ws2tcpip.h>

#include "TcpSocket.h"

namespace plcsim::tcp {

namespace {

constexpr int kBacklog = 64;

std::string LastError() {
  return "Winsock error " + std::to_string(::WSAGetLastError());
}

SOCKET Native(Socket socket) {
  return static_cast<SOCKET>(socket);
}

bool NonBlocking(SOCKET s) {
  u_long on = 1;
  return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

}  // namespace

Socket Bind(std::uint32_t address, std::uint16_t port, std::string& error) {
  static const int started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) {
    error = "Winsock error " + std::to_string(started);
    return kNoSocket;
  }
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    error = LastError();
    return kNoSocket;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(address);
  local.sin_port = htons(port);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || !NonBlocking(s)) {
    error = LastError();
    ::closesocket(s);
    return kNoSocket;
  }
  return static_cast<Socket>(s);
}

bool Listen(Socket listener, std::string& error) {
  if (::listen(Native(listener), kBacklog) != 0) {
    error = LastError();
    return false;
  }
  return true;
}

std::uint16_t LocalPort(Socket socket) {
  sockaddr_in local{};
  int size = sizeof local;
  if (::getsockname(Native(socket), reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

Socket Accept(Socket listener, telvaro::Destination& peer) {
  sockaddr_in from{};
  int size = sizeof from;
  const SOCKET s = ::accept(Native(listener), reinterpret_cast<sockaddr*>(&from), &size);
  if (s == INVALID_SOCKET) return kNoSocket;
  NonBlocking(s);
  BOOL on = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  peer.address = ntohl(from.sin_addr.s_addr);
  peer.port = ntohs(from.sin_port);
  return static_cast<Socket>(s);
}

Received Receive(Socket socket, std::span<std::uint8_t> buffer, std::size_t& length) {
  const int n = ::recv(Native(socket), reinterpret_cast<char*>(buffer.data()),
                       static_cast<int>(buffer.size()), 0);
  if (n > 0) {
    length = static_cast<std::size_t>(n);
    return Received::kData;
  }
  if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) return Received::kNothing;
  return Received::kClosed;
}

bool Send(Socket socket, std::span<const std::uint8_t> bytes) {
  std::size_t sent = 0;
  for (int tries = 0; sent < bytes.size() && tries < 100; ++tries) {
    const int n = ::send(Native(socket), reinterpret_cast<const char*>(bytes.data() + sent),
                         static_cast<int>(bytes.size() - sent), 0);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (::WSAGetLastError() != WSAEWOULDBLOCK) {
      return false;
    }
  }
  return sent == bytes.size();
}

void Close(Socket socket) {
  ::closesocket(Native(socket));
}

}  // namespace plcsim::tcp
