#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "HexBytes.h"

namespace plcsim_test {

// Generous: a loaded machine may be slow, and a wait only ends early when all is well.
inline constexpr std::chrono::seconds kReplyTimeout{5};
// How long a datagram that should never come is waited for.
inline constexpr std::chrono::milliseconds kQuietTime{300};

struct Datagram {
  Bytes bytes;
  std::uint16_t fromPort;
};

// A client socket on 127.0.0.1 that talks to one simulator port.
class UdpProbe {
 public:
  explicit UdpProbe(std::uint16_t serverPort, std::string serverAddress = "127.0.0.1");
  UdpProbe(const UdpProbe&) = delete;
  UdpProbe& operator=(const UdpProbe&) = delete;
  ~UdpProbe();

  void Send(const Bytes& bytes) const;
  // nullopt when nothing arrives within `timeout`.
  std::optional<Datagram> Receive(std::chrono::milliseconds timeout) const;
  std::uint16_t LocalPort() const;
  // Send, then the first datagram back.
  std::optional<Bytes> Ask(const Bytes& request) const;

 private:
  int fd_ = -1;
  std::uint16_t serverPort_;
  std::string serverAddress_;
};

// One word by a batch read of one point: device `code`, head number `head`; nullopt unless a
// normal reply of that one word comes.
std::optional<std::uint16_t> ReadWord(const UdpProbe& probe, std::uint8_t code, std::uint16_t head);

}  // namespace plcsim_test
