#include "UdpProbe.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace plcsim_test {

namespace {

// Room for the simulator's 3000-byte datagram and anything larger.
constexpr std::size_t kReceiveLength = 65536;

sockaddr_in Endpoint(const std::string& address, std::uint16_t port) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) != 1) {
    throw std::runtime_error("not a dotted address: " + address);
  }
  return endpoint;
}

}  // namespace

UdpProbe::UdpProbe(std::uint16_t serverPort, std::string serverAddress)
    : serverPort_(serverPort), serverAddress_(std::move(serverAddress)) {
  fd_ = socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in local = Endpoint("127.0.0.1", 0);
  if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    throw std::runtime_error("cannot bind the probe socket");
  }
}

UdpProbe::~UdpProbe() {
  if (fd_ >= 0) close(fd_);
}

void UdpProbe::Send(const Bytes& bytes) const {
  const sockaddr_in to = Endpoint(serverAddress_, serverPort_);
  sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

std::optional<Datagram> UdpProbe::Receive(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{fd_, POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    Bytes buffer(kReceiveLength);
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), 0,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) continue;
    buffer.resize(static_cast<std::size_t>(n));
    return Datagram{std::move(buffer), ntohs(from.sin_port)};
  }
}

std::optional<Bytes> UdpProbe::Ask(const Bytes& request) const {
  Send(request);
  std::optional<Datagram> reply = Receive(kReplyTimeout);
  if (!reply) return std::nullopt;
  return std::move(reply->bytes);
}

std::uint16_t UdpProbe::LocalPort() const {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
  return ntohs(local.sin_port);
}

std::optional<std::uint16_t> ReadWord(const UdpProbe& probe, std::uint8_t code,
                                      std::uint16_t head) {
  Bytes request = FromHex("50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00");
  request.insert(request.end(), {static_cast<std::uint8_t>(head & 0xFF),
                                 static_cast<std::uint8_t>(head >> 8), 0x00, code, 0x01, 0x00});
  const std::optional<Bytes> reply = probe.Ask(request);
  if (!reply || reply->size() != 13 || (*reply)[9] != 0 || (*reply)[10] != 0) return std::nullopt;
  return static_cast<std::uint16_t>((*reply)[11] | ((*reply)[12] << 8));
}

}  // namespace plcsim_test
