#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <span>
#include <string>

namespace plcsim {

// A non-blocking IPv4 datagram socket that owns its descriptor.
class UdpSocket {
 public:
  UdpSocket() = default;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket();

  // False with `error` set when the socket cannot be made or bound.
  bool Bind(std::uint32_t address, std::uint16_t port, std::string& error);
  std::uint16_t LocalPort() const;
  int Fd() const { return fd_; }

  // Send failures are not reported: a lost reply is what a real network would give too.
  void SendTo(const sockaddr_in& to, std::span<const std::uint8_t> bytes) const;

 private:
  int fd_ = -1;
};

}  // namespace plcsim
