// What the socket layer does without a system call of its own.
#include "SocketLayer.h"

namespace telvaro {

namespace {

constexpr std::uint32_t kAnyAddress = 0;  // 0.0.0.0

}  // namespace

SocketLayer::Socket SocketLayer::OpenUdp(std::uint16_t localPort, std::string& error) {
  return OpenUdpOn(kAnyAddress, localPort, error);
}

SocketLayer::Socket SocketLayer::OpenUdpOn(std::uint32_t localAddress, std::uint16_t localPort,
                                           std::string& error) {
  const Socket socket = NewUdpSocket(error);
  if (socket == kNoSocket) return kNoSocket;
  if (!BindNeverBroadcasting(socket, {localAddress, localPort}, error)) {
    Close(socket);
    return kNoSocket;
  }
  return socket;
}

std::optional<std::uint32_t> SocketLayer::Resolve(const std::string& host) {
  const std::vector<std::uint32_t> found = LookUpIPv4(host);
  if (found.empty()) return std::nullopt;
  return found.front();
}

SocketLayer& SystemSockets() {
  static SocketLayer sockets;
  return sockets;
}

}  // namespace telvaro
