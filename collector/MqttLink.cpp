#include "collector/MqttLink.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <sys/epoll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/Texts.h"

namespace telvaro::collector {

namespace {

constexpr std::string_view kOffline = "offline";
// A lookup or a connection that has not come up by then is given up and tried again later.
constexpr std::chrono::seconds kConnectTimeout{10};
// The relay's end, where the library connects: the relay alone reaches the broker.
constexpr const char* kRelayHost = "127.0.0.1";

struct Library {
  Library() { mosquitto_lib_init(); }
  ~Library() { mosquitto_lib_cleanup(); }
};

std::string NameServers() {
  const char* servers = std::getenv(MqttLink::kNameServersVariable);
  return servers ? servers : "";
}

std::size_t VarintBytes(std::size_t value) {
  std::size_t bytes = 1;
  while (value >= 128) {
    value /= 128;
    ++bytes;
  }
  return bytes;
}

}  // namespace

MqttLink::MqttLink(EventLoop& loop, const MqttConfig& config, std::string password,
                   std::string willTopic, Events events)
    : loop_(loop),
      config_(config),
      password_(std::move(password)),
      willTopic_(std::move(willTopic)),
      events_(std::move(events)),
      resolver_(loop, NameServers()),
      retry_(loop),
      misc_(loop),
      connectTimeout_(loop),
      recheck_(loop),
      steady_(loop),
      relayFailed_(loop) {
  static Library library;
  watcher_.OnEvents = [this](std::uint32_t happened) { Service(happened); };
  retry_.OnDue = [this] { Attempt(); };
  misc_.OnDue = [this] { Tick(); };
  // Told by the relay from within its own work, which must not see it destroyed.
  relayFailed_.OnDue = [this] {
    const std::string reason = relayFailure_;
    // What the relay handed on before it left the broker is the library's to take first.
    if (mosq_ && mosquitto_socket(mosq_) >= 0) mosquitto_loop_read(mosq_, 64);
    Drop(reason);
  };
  recheck_.OnDue = [this] {
    if (mosq_ && mosquitto_socket(mosq_) < 0) Drop(mosquitto_strerror(MOSQ_ERR_CONN_LOST));
  };
  connectTimeout_.OnDue = [this] {
    if (up_) return;
    Drop(looking_ ? Resolver::TimedOut() : std::strerror(ETIMEDOUT));
  };
  steady_.OnDue = [this] {
    steadyNow_ = true;
    flapping_ = false;
    backoff_ = std::chrono::seconds(1);
    lastProblem_.clear();
    quickLosses_ = 0;
    saidTakenOver_ = false;
    if (!saidUp_) {
      saidUp_ = true;
      events_.say(
          Text(TextId::kCollectorMqttConnected, {config_.host, std::to_string(config_.port)}));
    }
  };
}

MqttLink::~MqttLink() {
  Teardown();
}

void MqttLink::Start() {
  Attempt();
}

void MqttLink::Attempt() {
  Teardown();
  addresses_.clear();
  next_ = 0;
  looking_ = true;
  connectTimeout_.After(kConnectTimeout);
  resolver_.Lookup(config_.host, [this](Resolver::Answer answer) { Resolved(std::move(answer)); });
}

void MqttLink::Resolved(Resolver::Answer answer) {
  looking_ = false;
  connectTimeout_.Cancel();
  if (!answer.error.empty()) return Drop(answer.error);
  addresses_ = std::move(answer.addresses);
  Connect();
}

void MqttLink::Connect() {
  Teardown();
  refusal_.clear();
  relayFailure_.clear();
  disconnectRc_ = 0;
  brokerMaxPacket_ = 0;
  mosq_ = mosquitto_new(config_.clientId.c_str(), true, this);
  if (!mosq_) return Drop(std::strerror(errno));
  mosquitto_connect_v5_callback_set(mosq_, &MqttLink::OnConnect);
  mosquitto_publish_callback_set(mosq_, &MqttLink::OnPublish);
  mosquitto_disconnect_callback_set(mosq_, &MqttLink::OnDisconnect);
  mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
  int rc = MOSQ_ERR_SUCCESS;
  if (config_.mqtt5) rc = mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  // The collector keeps its own window and its own order; the library holds nothing back.
  mosquitto_max_inflight_messages_set(mosq_, 0);
  if (rc == MOSQ_ERR_SUCCESS) {
    rc = mosquitto_will_set(mosq_, willTopic_.c_str(), static_cast<int>(kOffline.size()),
                            kOffline.data(), 1, true);
  }
  if (rc == MOSQ_ERR_SUCCESS && (!config_.username.empty() || !password_.empty())) {
    rc = mosquitto_username_pw_set(mosq_, config_.username.c_str(),
                                   config_.passwordFile.empty() ? nullptr : password_.c_str());
  }
  if (rc == MOSQ_ERR_SUCCESS) {
    // TLS is the relay's: the library speaks plain MQTT to it over loopback.
    std::unique_ptr<BrokerTls> tls;
    if (!config_.caFile.empty()) {
      std::string error;
      tls = BrokerTls::Make(config_, error);
      if (!tls) return Drop(error);
    }
    relay_ = std::make_unique<BrokerRelay>(loop_, std::move(tls), kInboundLimit,
                                           [this](const std::string& reason) {
                                             relayFailure_ = reason;
                                             relayFailed_.After(std::chrono::milliseconds(0));
                                           });
    const std::string error = relay_->Open(addresses_[next_], config_.port);
    if (!error.empty()) return Drop(error);
    rc = mosquitto_connect_async(mosq_, kRelayHost, relay_->Port(), config_.keepAlive);
  }
  if (rc != MOSQ_ERR_SUCCESS) return Drop(Reason(rc, errno));
  fd_ = mosquitto_socket(mosq_);
  if (fd_ < 0) return Drop(std::strerror(ENOTCONN));
  relay_->Expect(fd_);
  interest_ = EPOLLIN | EPOLLOUT;  // writable: the connection is made
  loop_.Watch(fd_, interest_, watcher_);
  misc_.After(std::chrono::seconds(1));
  connectTimeout_.After(kConnectTimeout);
}

void MqttLink::Service(std::uint32_t events) {
  if (!mosq_) return;
  int rc = MOSQ_ERR_SUCCESS;
  int error = 0;
  if (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) {
    rc = mosquitto_loop_read(mosq_, 64);
    error = errno;
  }
  if (rc == MOSQ_ERR_SUCCESS && (events & EPOLLOUT)) {
    rc = mosquitto_loop_write(mosq_, 64);
    error = errno;
  }
  if (rc != MOSQ_ERR_SUCCESS) return Drop(Reason(rc, error));
  if (mosquitto_socket(mosq_) < 0) {
    // Closed without an error: the broker's DISCONNECT, with its reason under MQTT 5.
    return Drop(disconnectRc_ > 0 ? mosquitto_reason_string(disconnectRc_)
                                  : mosquitto_strerror(MOSQ_ERR_CONN_LOST));
  }
  Watch();
}

void MqttLink::Tick() {
  if (!mosq_) return;
  const int rc = mosquitto_loop_misc(mosq_);
  if (rc != MOSQ_ERR_SUCCESS) return Drop(Reason(rc, errno));
  const std::chrono::seconds ackWait(config_.keepAlive);
  if (up_ && !awaiting_.empty() && EventLoop::Clock::now() - lastAck_ >= ackWait) {
    // Delivery sends everything unacknowledged again once the next connection is up.
    return Drop(Text(TextId::kCollectorMqttNoAck, {std::to_string(ackWait.count())}));
  }
  Watch();
  misc_.After(std::chrono::seconds(1));
}

void MqttLink::Watch() {
  if (!mosq_ || fd_ < 0) return;
  const std::uint32_t interest = EPOLLIN | (mosquitto_want_write(mosq_) ? EPOLLOUT : 0u);
  if (interest == interest_) return;
  interest_ = interest;
  loop_.Change(fd_, interest_);
}

std::size_t MqttLink::PacketSize(const std::string& topic, std::size_t payload, int qos) const {
  const std::size_t remaining =
      2 + topic.size() + (qos > 0 ? 2 : 0) + payload + (config_.mqtt5 ? 1 : 0);
  return 1 + VarintBytes(remaining) + remaining;
}

int MqttLink::Publish(const std::string& topic, std::string_view payload, int qos, bool retain) {
  if (!mosq_ || !up_) return -1;
  int mid = 0;
  const int rc = mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                   payload.data(), qos, retain);
  if (rc == MOSQ_ERR_OVERSIZE_PACKET) {
    if (tooLargeTopics_.insert(topic).second) {
      events_.say(Text(TextId::kCollectorMqttMessageTooLarge,
                       {std::to_string(PacketSize(topic, payload.size(), qos)), topic,
                        std::to_string(brokerMaxPacket_)}));
    }
    return kTooLarge;
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    // The library may have closed the socket; found out outside any of its callbacks.
    recheck_.After(std::chrono::milliseconds(0));
    return -1;
  }
  tooLargeTopics_.erase(topic);
  if (qos > 0) {
    if (awaiting_.empty()) lastAck_ = EventLoop::Clock::now();
    awaiting_.insert(mid);
  }
  Watch();
  return mid;
}

void MqttLink::Disconnect() {
  stopping_ = true;
  retry_.Cancel();
  if (mosq_ && up_) {
    mosquitto_disconnect(mosq_);
    // A few hundred bytes at most are left to go; the socket takes them at once or never.
    for (int i = 0; i < 100 && mosq_ && mosquitto_want_write(mosq_); ++i) {
      if (mosquitto_loop_write(mosq_, 64) != MOSQ_ERR_SUCCESS) break;
    }
    if (relay_) relay_->Flush();
  }
  Teardown();
  up_ = false;
}

void MqttLink::OnConnect(mosquitto*, void* self, int rc, int, const mqtt5__property* props) {
  auto* link = static_cast<MqttLink*>(self);
  if (rc != 0) {
    link->refusal_ =
        link->config_.mqtt5 ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc);
    return;
  }
  std::uint32_t maxPacket = 0;
  if (mosquitto_property_read_int32(props, MQTT_PROP_MAXIMUM_PACKET_SIZE, &maxPacket, false)) {
    link->brokerMaxPacket_ = maxPacket;
  }
  link->up_ = true;
  link->steadyNow_ = false;
  link->saidUp_ = false;
  link->awaiting_.clear();
  link->connectTimeout_.Cancel();
  link->steady_.After(kSteady);
  if (!link->flapping_) {
    link->saidUp_ = true;
    link->events_.say(Text(TextId::kCollectorMqttConnected,
                           {link->config_.host, std::to_string(link->config_.port)}));
  }
  if (link->events_.up) link->events_.up();
}

void MqttLink::OnPublish(mosquitto*, void* self, int mid) {
  auto* link = static_cast<MqttLink*>(self);
  if (link->awaiting_.erase(mid) > 0) link->lastAck_ = EventLoop::Clock::now();
  if (link->events_.delivered) link->events_.delivered(mid);
}

void MqttLink::OnDisconnect(mosquitto*, void* self, int rc) {
  static_cast<MqttLink*>(self)->disconnectRc_ = rc;
}

std::string MqttLink::Reason(int rc, int error) const {
  if (!refusal_.empty()) return refusal_;
  // The library's side closed because the relay left the broker.
  if (!relayFailure_.empty()) return relayFailure_;
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(error);
  return mosquitto_strerror(rc);
}

void MqttLink::Teardown() {
  misc_.Cancel();
  recheck_.Cancel();
  connectTimeout_.Cancel();
  steady_.Cancel();
  relayFailed_.Cancel();
  resolver_.Cancel();
  looking_ = false;
  if (fd_ >= 0) loop_.Unwatch(fd_);
  fd_ = -1;
  interest_ = 0;
  if (mosq_) mosquitto_destroy(mosq_);
  mosq_ = nullptr;
  relay_.reset();
  awaiting_.clear();
}

void MqttLink::Drop(const std::string& reason) {
  const bool wasUp = up_;
  up_ = false;
  const bool refused = !refusal_.empty();
  Teardown();
  if (stopping_) {
    if (wasUp && events_.down) events_.down();
    return;
  }
  // The name gave other addresses: the next one is tried at once, unless the broker answered.
  if (!wasUp && !refused && next_ + 1 < addresses_.size()) {
    ++next_;
    return Connect();
  }
  if (wasUp) {
    if (saidUp_ || reason != lastProblem_) {
      events_.say(Text(TextId::kCollectorMqttLost, {reason}));
    }
    flapping_ = !steadyNow_;
    lastProblem_ = flapping_ ? reason : std::string();
    // mosquitto closes the older of two connections with one ClientId (MQTT 5 says why).
    const bool closedByBroker = reason == mosquitto_strerror(MOSQ_ERR_CONN_LOST) ||
                                reason == std::strerror(ECONNRESET) ||
                                reason == mosquitto_reason_string(MQTT_RC_SESSION_TAKEN_OVER);
    quickLosses_ = flapping_ && closedByBroker ? quickLosses_ + 1 : 0;
    if (quickLosses_ >= kTakeOvers && !saidTakenOver_) {
      saidTakenOver_ = true;
      events_.say(Text(TextId::kCollectorMqttTakenOver, {config_.clientId}));
    }
    if (events_.down) events_.down();
  } else {
    // The broker was away a while: its coming back is news again.
    flapping_ = false;
    if (reason != lastProblem_) {
      events_.say(Text(TextId::kCollectorMqttCannotConnect,
                       {config_.host, std::to_string(config_.port), reason}));
      lastProblem_ = reason;
    }
  }
  retry_.After(std::chrono::duration_cast<std::chrono::milliseconds>(backoff_));
  backoff_ = std::min(backoff_ * 2, std::chrono::seconds(config_.reconnectMax));
}

}  // namespace telvaro::collector
