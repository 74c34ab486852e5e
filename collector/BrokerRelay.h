#pragma once

// The broker connection as the collector owns it: libmosquitto speaks plain MQTT to a socket
// on 127.0.0.1 that only its own connection may reach, and the relay carries the bytes on to
// the broker over its own TCP (and TLS) connection. The broker's bytes pass the framer first,
// so that nothing the collector did not ask for, and no packet past the bound, reaches the
// library. Both buffers are bounded: the side that is ahead waits. Nothing blocks; a close on
// either side closes the other.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "collector/BrokerFramer.h"
#include "collector/BrokerTls.h"
#include "collector/EventLoop.h"

struct ssl_st;

namespace telvaro::collector {

class BrokerRelay {
 public:
  // What each way holds at most.
  static constexpr std::size_t kBuffer = 256 * 1024;

  // `failed` is told once why the broker's side failed or was left; the relay then does
  // nothing more. `tls` is null for plain MQTT.
  BrokerRelay(EventLoop& loop, std::unique_ptr<BrokerTls> tls, std::size_t inboundLimit,
              std::function<void(const std::string& reason)> failed);
  ~BrokerRelay();
  BrokerRelay(const BrokerRelay&) = delete;
  BrokerRelay& operator=(const BrokerRelay&) = delete;

  // Listens on 127.0.0.1 and starts connecting to the broker; the reason when either cannot
  // be begun, else empty.
  std::string Open(const std::string& address, std::uint16_t port);
  // The port libmosquitto is to connect to.
  std::uint16_t Port() const { return port_; }
  // The library's socket, connected to Port(): the one peer taken.
  void Expect(int clientFd);
  // What the library has written goes on to the broker as far as the sockets take it now.
  void Flush();

 private:
  enum class Upstream { kConnecting, kHandshake, kOpen };

  void Accept();
  void Connected();
  void BrokerEvents(std::uint32_t events);
  void Pump();
  bool Handshake();
  bool ReadBroker();
  bool WriteBroker();
  bool ReadClient();
  bool WriteClient();
  void Interest();
  void Want(int fd, std::uint32_t want, bool done, std::uint32_t& events, bool& watched,
            EventLoop::Watcher& watcher);
  std::string TlsFailure(int result);
  void Fail(const std::string& reason);

  EventLoop& loop_;
  std::unique_ptr<BrokerTls> tls_;
  BrokerFramer framer_;
  std::function<void(const std::string&)> failed_;
  int listen_ = -1, broker_ = -1, client_ = -1;
  std::uint16_t port_ = 0;
  // The library's socket's address and port, as getsockname gives them.
  std::uint32_t expectedAddress_ = 0;
  std::uint16_t expectedPort_ = 0;
  ssl_st* ssl_ = nullptr;
  Upstream upstream_ = Upstream::kConnecting;
  // The event of the broker's socket each of TLS's steps waits for: a read may wait for the
  // socket to take bytes, and a write for the broker's bytes.
  std::uint32_t handshakeWaits_, readWaits_, writeWaits_;
  std::size_t tlsWrite_ = 0;  // the length of a write to be repeated as it was, or 0
  bool brokerEnded_ = false, clientEnded_ = false;
  bool brokerShut_ = false, clientShut_ = false;  // our side of each closed for writing
  bool over_ = false;
  std::string inbound_, outbound_;  // broker to library, library to broker
  std::uint32_t brokerEvents_ = 0, clientEvents_ = 0;
  bool brokerWatched_ = false, clientWatched_ = false;
  EventLoop::Watcher listenWatcher_, brokerWatcher_, clientWatcher_;
};

}  // namespace telvaro::collector
