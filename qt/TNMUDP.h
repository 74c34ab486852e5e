#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "core/Interfaces.h"

class ESockError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A host-name lookup: the IPv4 address in host order, or nothing when it failed.
using HostResolver = std::function<std::optional<std::uint32_t>(const std::string& host)>;
std::optional<std::uint32_t> SystemResolve(const std::string& host);
// Four decimal numbers 0..255; leading zeros are decimal. 255.255.255.255 is not dotted.
std::optional<std::uint32_t> ParseDottedAddress(const std::string& text);

// One IPv4 datagram socket bound to 0.0.0.0 and an ephemeral port for the whole
// run. Throws ESockError when it cannot be set up.
class TNMUDP final : public QObject, public telvaro::IUdpEndpoint {
  Q_OBJECT
 public:
  static constexpr int kMaxDatagram = 2048;
  static constexpr std::size_t kMaxHostText = 127;

  explicit TNMUDP(QObject* parent = nullptr, HostResolver resolver = SystemResolve);

  void SetRemoteHost(const std::string& host) override { remoteHost_ = host; }
  void SetRemotePort(std::int32_t port) override { remotePort_ = port; }
  telvaro::Destination SendBuffer(const std::uint8_t* data, int length) override;

  ~TNMUDP() override;

  std::uint16_t LocalPort() const { return localPort_; }
  // Test hook: the socket itself, to check its options.
  int SocketDescriptor() const { return socket_; }

  // Each datagram as it is read: its bytes (valid during the call), the count (-1 for a
  // failed or oversized read, with no bytes) and the sender.
  std::function<void(std::span<const std::uint8_t> bytes, int count, telvaro::Destination sender)>
      OnDataReceived;
  std::function<void(bool& handled)> OnInvalidHost;
  std::function<void(bool& handled)> OnBufferInvalid;
  std::function<void(bool& handled)> OnStreamInvalid;

 private:
  std::uint32_t ResolveRemoteHost();
  void ReadPending();

  // A plain datagram socket: the program needs no more of a network library than this.
  int socket_ = -1;
  std::uint16_t localPort_ = 0;
  QSocketNotifier* readable_ = nullptr;
  HostResolver resolver_;
  std::string remoteHost_;
  std::int32_t remotePort_ = 0;
  std::array<std::uint8_t, kMaxDatagram + 1> last_{};
};
