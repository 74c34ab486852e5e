#pragma once

// The broker connection, libmosquitto run on the collector's own loop: the broker's name looked
// up on the loop too, a new client object per attempt so that nothing of a lost session is
// sent behind our back, a back-off from 1 s doubling up to ReconnectMax that starts over only
// once a connection has stood for kSteady, and each change said once (connected, lost, cannot
// connect, with the reason). The library reaches the broker only through the relay, which
// leaves a broker that sends what was never asked for (a message, a packet past the bound);
// a broker that acknowledges nothing for KeepAlive seconds is left too.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "collector/BrokerRelay.h"
#include "collector/Config.h"
#include "collector/EventLoop.h"
#include "collector/ILink.h"
#include "collector/Resolver.h"

struct mosquitto;
struct mqtt5__property;

namespace telvaro::collector {

class MqttLink final : public ILink {
 public:
  // A connection that stands this long resets the back-off and counts as up to say.
  static constexpr std::chrono::seconds kSteady{30};
  // Broker-closed connections in a row, none standing, that tell of a take-over.
  static constexpr int kTakeOvers = 3;
  // The largest packet the broker may begin: a CONNACK with its properties comes to a few
  // kilobytes, every other packet for the collector to a few bytes.
  static constexpr std::size_t kInboundLimit = 64 * 1024;
  // The name servers for the broker's name, "IP[:PORT],...", when not the system's.
  static constexpr const char* kNameServersVariable = "TELVARO_NAMESERVERS";

  struct Events {
    std::function<void()> up;
    std::function<void()> down;
    std::function<void(int mid)> delivered;  // PUBACK at QoS 1; sent, at QoS 0
    std::function<void(const std::string& line)> say;
  };

  // Throws std::runtime_error, worded, when the name lookup cannot be set up.
  MqttLink(EventLoop& loop, const MqttConfig& config, std::string password, std::string willTopic,
           Events events);
  ~MqttLink() override;
  MqttLink(const MqttLink&) = delete;
  MqttLink& operator=(const MqttLink&) = delete;

  void Start();
  bool Up() const override { return up_; }
  int Publish(const std::string& topic, std::string_view payload, int qos, bool retain) override;
  // Sends DISCONNECT and closes; no reconnect follows.
  void Disconnect();

 private:
  static void OnConnect(mosquitto*, void* self, int rc, int flags, const mqtt5__property* props);
  static void OnPublish(mosquitto*, void* self, int mid);
  static void OnDisconnect(mosquitto*, void* self, int rc);

  void Attempt();
  void Resolved(Resolver::Answer answer);
  void Connect();
  void Service(std::uint32_t events);
  void Tick();
  void Watch();
  void Drop(const std::string& reason);
  void Teardown();
  std::string Reason(int rc, int error) const;
  std::size_t PacketSize(const std::string& topic, std::size_t payload, int qos) const;

  EventLoop& loop_;
  MqttConfig config_;
  std::string password_, willTopic_;
  Events events_;
  Resolver resolver_;
  std::vector<std::string> addresses_;
  std::size_t next_ = 0;  // the address tried now
  bool looking_ = false;
  std::unique_ptr<BrokerRelay> relay_;
  std::string relayFailure_;  // why the relay left the broker
  mosquitto* mosq_ = nullptr;
  int fd_ = -1;
  std::uint32_t interest_ = 0;
  EventLoop::Watcher watcher_;
  EventLoop::Deadline retry_, misc_, connectTimeout_, recheck_, steady_, relayFailed_;
  std::chrono::seconds backoff_{1};
  bool up_ = false, stopping_ = false;
  // What was said: this connection's "connected", and whether the last one fell before it
  // stood with no failed attempt since (then the next is told only once it stands, and the
  // same loss not again: a broker that takes each connection and drops it says so once).
  bool saidUp_ = false, flapping_ = false, steadyNow_ = false;
  std::string lastProblem_, refusal_;
  int disconnectRc_ = 0;
  std::unordered_set<int> awaiting_;  // mids that wait for their PUBACK
  EventLoop::Clock::time_point lastAck_{};
  std::uint32_t brokerMaxPacket_ = 0;     // from MQTT 5's CONNACK; 0 for none
  std::set<std::string> tooLargeTopics_;  // told already
  // Connections the broker closed before they stood, in a row: another client of the
  // same ClientId takes each one over.
  int quickLosses_ = 0;
  bool saidTakenOver_ = false;
};

}  // namespace telvaro::collector
