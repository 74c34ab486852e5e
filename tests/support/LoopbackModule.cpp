#include "LoopbackModule.h"

#include <array>
#include <chrono>

#include "core/SocketLayer.h"

namespace telvaro::testing_support {

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

}  // namespace

LoopbackModule::LoopbackModule(std::vector<std::int16_t> words) : words_(std::move(words)) {
  std::string error;
  socket_ = SystemSockets().OpenUdpOn(kLoopback, 0, error);
  if (socket_ == SocketLayer::kNoSocket) return;
  port_ = SystemSockets().LocalPort(socket_);
  thread_ = std::thread([this] {
    std::array<std::uint8_t, 2048> request{};
    std::vector<std::uint8_t> reply(11 + 2 * words_.size());
    const std::size_t dataLength = 2 + 2 * words_.size();
    while (!stop_) {
      if (!SystemSockets().WaitReadable(socket_, std::chrono::milliseconds(20))) continue;
      std::size_t length = 0;
      Destination from;
      if (SystemSockets().ReceiveFrom(socket_, request.data(), request.size(), length, from) !=
              SocketLayer::Received::kDatagram ||
          length != 21) {
        continue;
      }
      reply[0] = 0xD0;
      reply[1] = 0x00;
      // Network, PC, I/O and station numbers as asked.
      for (int i = 2; i < 7; ++i) reply[i] = request[i];
      reply[7] = static_cast<std::uint8_t>(dataLength & 0xFF);
      reply[8] = static_cast<std::uint8_t>(dataLength >> 8);
      reply[9] = reply[10] = 0;  // end code: done
      for (std::size_t i = 0; i < words_.size(); ++i) {
        const auto word = static_cast<std::uint16_t>(words_[i]);
        reply[11 + 2 * i] = static_cast<std::uint8_t>(word & 0xFF);
        reply[12 + 2 * i] = static_cast<std::uint8_t>(word >> 8);
      }
      SystemSockets().SendTo(socket_, from, reply.data(), reply.size());
      ++answered_;
    }
  });
}

LoopbackModule::~LoopbackModule() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (socket_ != SocketLayer::kNoSocket) SystemSockets().Close(socket_);
}

}  // namespace telvaro::testing_support
