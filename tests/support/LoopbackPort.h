#pragma once

#include <cstdint>

namespace telvaro::testing_support {

// A free TCP port on 127.0.0.1, held for a server of ours that comes and goes: a bound
// socket that never listens keeps the system and other tests from taking the port, while
// a server that binds with SO_REUSEADDR (mosquitto does) still may.
class ReservedPort {
 public:
  ReservedPort();
  ~ReservedPort();
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

// A connected TCP socket to 127.0.0.1:port, or -1 when nothing listens there.
int ConnectLoopback(std::uint16_t port);

}  // namespace telvaro::testing_support
