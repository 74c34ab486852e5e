#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "core/SocketLayer.h"

namespace plcsim {

// A non-blocking IPv4 datagram socket on the system's socket layer, owned for its life.
class UdpSocket {
 public:
  explicit UdpSocket(telvaro::SocketLayer& sockets = telvaro::SystemSockets())
      : sockets_(sockets) {}
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket();

  // False with `error` set when the socket cannot be made or bound.
  bool Bind(std::uint32_t address, std::uint16_t port, std::string& error);
  std::uint16_t LocalPort() const;
  telvaro::SocketLayer::Socket Handle() const { return socket_; }

  // One waiting datagram; false when none is waiting or the read failed.
  bool Receive(std::span<std::uint8_t> buffer, std::size_t& length,
               telvaro::Destination& from) const;
  // Send failures are not reported: a lost reply is what a real network would give too.
  void SendTo(telvaro::Destination to, std::span<const std::uint8_t> bytes) const;

 private:
  telvaro::SocketLayer& sockets_;
  telvaro::SocketLayer::Socket socket_ = telvaro::SocketLayer::kNoSocket;
};

}  // namespace plcsim
