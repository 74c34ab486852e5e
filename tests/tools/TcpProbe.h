#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "HexBytes.h"

namespace plcsim_test {

// A TCP client on 127.0.0.1 connected to one simulator port.
class TcpProbe {
 public:
  // Not Connected() when the connection was refused.
  explicit TcpProbe(std::uint16_t serverPort);
  TcpProbe(const TcpProbe&) = delete;
  TcpProbe& operator=(const TcpProbe&) = delete;
  ~TcpProbe();

  bool Connected() const { return fd_ >= 0; }
  void Send(const Bytes& bytes) const;
  // Whatever arrives within `timeout`, up to `want` bytes in all; fewer when the stream ends
  // or the time is up.
  Bytes Receive(std::size_t want, std::chrono::milliseconds timeout) const;
  // Whether the simulator closed the connection within `timeout`.
  bool ClosedByPeer(std::chrono::milliseconds timeout) const;

 private:
  int fd_ = -1;
};

}  // namespace plcsim_test
