#include "UdpSocket.h"

#include "Options.h"

namespace plcsim {

UdpSocket::~UdpSocket() {
  if (socket_ != telvaro::SocketLayer::kNoSocket) sockets_.Close(socket_);
}

bool UdpSocket::Bind(std::uint32_t address, std::uint16_t port, std::string& error) {
  std::string reason;
  socket_ = sockets_.OpenUdpOn(address, port, reason);
  if (socket_ == telvaro::SocketLayer::kNoSocket) {
    error = "cannot bind " + FormatAddress(address) + ":" + std::to_string(port) + ": " + reason;
    return false;
  }
  return true;
}

std::uint16_t UdpSocket::LocalPort() const {
  return sockets_.LocalPort(socket_);
}

bool UdpSocket::Receive(std::span<std::uint8_t> buffer, std::size_t& length,
                        telvaro::Destination& from) const {
  return sockets_.ReceiveFrom(socket_, buffer.data(), buffer.size(), length, from) ==
         telvaro::SocketLayer::Received::kDatagram;
}

void UdpSocket::SendTo(telvaro::Destination to, std::span<const std::uint8_t> bytes) const {
  sockets_.SendTo(socket_, to, bytes.data(), bytes.size());
}

}  // namespace plcsim
