#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "core/SocketLayer.h"

namespace telvaro::testing_support {

// The system's sockets as the endpoint sees them, with nothing leaving the process: what is
// sent is recorded (and may be answered at once), what arrives waits in a queue.
class FakeSockets final : public SocketLayer {
 public:
  struct Incoming {
    std::vector<std::uint8_t> bytes;
    Destination from;
    Received kind = Received::kDatagram;
  };

  std::vector<std::pair<Destination, std::vector<std::uint8_t>>> sent;
  std::deque<Incoming> incoming;
  // Runs for every datagram sent; may queue an answer.
  std::function<void(Destination to, std::span<const std::uint8_t> bytes)> onSend;

  Socket OpenUdp(std::uint16_t, std::string&) override { return 7; }
  std::uint16_t LocalPort(Socket) override { return 49152; }
  void Close(Socket) override {}
  bool SendTo(Socket, Destination to, const std::uint8_t* data, std::size_t length) override {
    sent.emplace_back(to, std::vector<std::uint8_t>(data, data + length));
    if (onSend) onSend(to, {data, length});
    return true;
  }
  Received ReceiveFrom(Socket, std::uint8_t* buffer, std::size_t capacity, std::size_t& length,
                       Destination& from) override {
    if (incoming.empty()) return Received::kEmpty;
    Incoming next = std::move(incoming.front());
    incoming.pop_front();
    from = next.from;
    if (next.kind == Received::kDatagram && next.bytes.size() > capacity) return Received::kTooLong;
    length = next.bytes.size();
    std::copy(next.bytes.begin(), next.bytes.end(), buffer);
    return next.kind;
  }
  std::optional<std::uint32_t> Resolve(const std::string&) override { return std::nullopt; }
};

}  // namespace telvaro::testing_support
