#include <mswsock.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "SocketLayer.h"
#include "Win32Text.h"

namespace telvaro {

namespace {

SOCKET Win(SocketLayer::Socket socket) {
  return static_cast<SOCKET>(socket);
}

std::string ErrorText(int code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text != nullptr ? text : L"", n);
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return message.empty() ? "Winsock error " + std::to_string(code) : Utf8(message);
}

// Winsock 2.2 for the whole run; the process's end releases it.
bool Started(std::string& error) {
  static const int result = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (result != 0) error = ErrorText(result);
  return result == 0;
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
  if (!Started(error)) return kNoSocket;
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    error = ErrorText(::WSAGetLastError());
    return kNoSocket;
  }
  // Non-blocking: a read that finds the queue empty returns at once.
  u_long nonBlocking = 1;
  if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    error = ErrorText(::WSAGetLastError());
    ::closesocket(s);
    return kNoSocket;
  }
  // Windows turns an ICMP "port unreachable" for an earlier send into a failed read of
  // this socket; other systems tell an unconnected socket nothing. A module that is off
  // must show as a timeout here too, not as a stray datagram.
  BOOL report = FALSE;
  DWORD returned = 0;
  ::WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
  // Room for what comes while the loop does other work: the system's default holds a few
  // milliseconds of a flood. The system may grant less.
  const int room = 1 << 20;
  ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&room), sizeof room);
  return static_cast<Socket>(s);
}

bool SocketLayer::BindNeverBroadcasting(Socket socket, Destination local, std::string& error) {
  const sockaddr_in address = Inet(local);
  const BOOL off = FALSE;
  if (::bind(Win(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::setsockopt(Win(socket), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&off),
                   sizeof off) != 0) {
    error = ErrorText(::WSAGetLastError());
    return false;
  }
  return true;
}

std::uint16_t SocketLayer::LocalPort(Socket socket) {
  sockaddr_in local{};
  int length = sizeof local;
  if (::getsockname(Win(socket), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

bool SocketLayer::SendTo(Socket socket, Destination to, const std::uint8_t* data,
                         std::size_t length) {
  const sockaddr_in remote = Inet(to);
  return ::sendto(Win(socket), reinterpret_cast<const char*>(data), static_cast<int>(length), 0,
                  reinterpret_cast<const sockaddr*>(&remote),
                  sizeof remote) == static_cast<int>(length);
}

SocketLayer::Received SocketLayer::ReceiveFrom(Socket socket, std::uint8_t* buffer,
                                               std::size_t capacity, std::size_t& length,
                                               Destination& from) {
  for (;;) {
    sockaddr_in sender{};
    int senderLength = sizeof sender;
    const int n =
        ::recvfrom(Win(socket), reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0,
                   reinterpret_cast<sockaddr*>(&sender), &senderLength);
    const int error = n == SOCKET_ERROR ? ::WSAGetLastError() : 0;
    if (error == WSAEINTR) continue;
    if (error == WSAEWOULDBLOCK) return Received::kEmpty;
    from = {ntohl(sender.sin_addr.s_addr), ntohs(sender.sin_port)};
    // The rest of a longer datagram is discarded, as a read of it on other systems.
    if (error == WSAEMSGSIZE) return Received::kTooLong;
    if (n == SOCKET_ERROR) return Received::kFailed;
    length = static_cast<std::size_t>(n);
    return Received::kDatagram;
  }
}

bool SocketLayer::WaitReadable(Socket socket, std::chrono::milliseconds timeout) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(Win(socket), &readable);
  const auto count = timeout.count();
  timeval wait{static_cast<long>(count / 1000), static_cast<long>(count % 1000 * 1000)};
  return ::select(0, &readable, nullptr, nullptr, &wait) > 0;
}

bool SocketLayer::NotifyReadable(Socket socket, std::uintptr_t window, unsigned message,
                                 std::string& error) {
  if (::WSAAsyncSelect(Win(socket), reinterpret_cast<HWND>(window), message,
                       message != 0 ? FD_READ : 0) == 0) {
    return true;
  }
  error = ErrorText(::WSAGetLastError());
  return false;
}

void SocketLayer::Close(Socket socket) {
  ::closesocket(Win(socket));
}

std::vector<std::uint32_t> SocketLayer::LookUpIPv4(const std::string& host) {
  std::vector<std::uint32_t> addresses;
  std::string error;
  if (!Started(error)) return addresses;
  const std::wstring name = Wide(host);
  if (name.empty()) return addresses;
  ADDRINFOW hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  ADDRINFOW* found = nullptr;
  if (::GetAddrInfoW(name.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (const ADDRINFOW* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
      sockaddr_in inet{};
      std::memcpy(&inet, entry->ai_addr, sizeof inet);
      addresses.push_back(ntohl(inet.sin_addr.s_addr));
    }
  }
  ::FreeAddrInfoW(found);
  return addresses;
}

}  // namespace telvaro
