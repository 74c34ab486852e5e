#pragma once

// The stand-in for the original UDP component, apart from how a front end learns that
// the socket is readable: one IPv4 datagram socket bound to 0.0.0.0 and an ephemeral
// port for the whole run, dotted addresses used directly, other text looked up with the
// invalid-host event and one retry, reads of at most 2048 bytes.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/Interfaces.h"
#include "core/SocketLayer.h"

namespace telvaro {

// Four decimal numbers 0..255; leading zeros are decimal. 255.255.255.255 is not dotted:
// it is what an invalid address reads as.
std::optional<std::uint32_t> ParseDottedAddress(const std::string& text);

// A host-name lookup: the IPv4 address in host order, or nothing when it failed.
using HostResolver = std::function<std::optional<std::uint32_t>(const std::string& host)>;

class UdpEndpoint final : public IUdpEndpoint {
 public:
  static constexpr int kMaxDatagram = 2048;
  // The host text must fit a buffer of 128 bytes.
  static constexpr std::size_t kMaxHostText = 127;
  // A flood must not starve the event loop: a pass reads at most this many datagrams, and
  // the front end's notification brings the rest in the loop's next turn.
  static constexpr int kDatagramsPerPass = 256;

  // Throws ESockError when the socket cannot be set up. Host names are looked up through
  // `resolver`, or the socket layer when it is empty.
  explicit UdpEndpoint(SocketLayer& sockets = SystemSockets(), HostResolver resolver = {});
  ~UdpEndpoint() override;
  UdpEndpoint(const UdpEndpoint&) = delete;
  UdpEndpoint& operator=(const UdpEndpoint&) = delete;

  void SetRemoteHost(const std::string& host) override { remoteHost_ = host; }
  void SetRemotePort(std::int32_t port) override { remotePort_ = port; }
  // Resolves the remote host and sends one datagram to it; throws ESockError when the host
  // cannot be used. A datagram that the system fails to send is no error.
  Destination SendBuffer(const std::uint8_t* data, int length) override;

  // Reads what is waiting, one pass at most; each datagram goes to OnDataReceived. Call it
  // whenever the system says the socket is readable. True when the pass read its whole
  // share, so that more may be waiting; false when it read the queue empty or a read failed.
  bool ReadPending();

  SocketLayer::Socket Socket() const { return socket_; }
  std::uint16_t LocalPort() const { return localPort_; }

  std::function<void(const Datagram& datagram)> OnDataReceived;
  std::function<void()> OnInvalidHost;
  std::function<void()> OnBufferInvalid;

 private:
  std::uint32_t ResolveRemoteHost();

  SocketLayer& sockets_;
  HostResolver resolver_;
  SocketLayer::Socket socket_ = SocketLayer::kNoSocket;
  std::uint16_t localPort_ = 0;
  std::string remoteHost_;
  std::int32_t remotePort_ = 0;
  std::array<std::uint8_t, kMaxDatagram> last_{};
};

}  // namespace telvaro
