#include "collector/MqttLink.h"

#include <linux/tcp.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "runtime/Texts.h"

namespace telvaro::collector {

namespace {

constexpr std::string_view kOffline = "offline";
// A lookup or a connection that has not come up by then is given up and tried again later.
constexpr std::chrono::seconds kConnectTimeout{10};
// What the kernel holds for the broker's socket: what the collector reads in one go, so that
// a packet without end is caught within this much of kInboundLimit.
constexpr int kReceiveBuffer = 64 * 1024;

struct Library {
  Library() { mosquitto_lib_init(); }
  ~Library() { mosquitto_lib_cleanup(); }
};

std::string NameServers() {
  const char* servers = std::getenv(MqttLink::kNameServersVariable);
  return servers ? servers : "";
}

// The library's lines end in a newline of their own; the collector adds its own.
std::string Trimmed(const char* text) {
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
    line.pop_back();
  }
  return line;
}

// The topic of the library's "received PUBLISH (d0, q2, r0, m1, 'TOPIC', ... (N bytes))".
std::string TopicOfLog(const std::string& line) {
  const std::size_t start = line.find('\'');
  const std::size_t end = line.rfind("', ...");
  if (start == std::string::npos || end == std::string::npos || end <= start) return "?";
  return line.substr(start + 1, end - start - 1);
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
      steady_(loop) {
  static Library library;
  watcher_.OnEvents = [this](std::uint32_t happened) { Service(happened); };
  retry_.OnDue = [this] { Attempt(); };
  misc_.OnDue = [this] { Tick(); };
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
  lastError_.clear();
  unasked_.clear();
  disconnectRc_ = 0;
  inboundMark_ = 0;
  brokerMaxPacket_ = 0;
  mosq_ = mosquitto_new(config_.clientId.c_str(), true, this);
  if (!mosq_) return Drop(std::strerror(errno));
  mosquitto_connect_v5_callback_set(mosq_, &MqttLink::OnConnect);
  mosquitto_publish_callback_set(mosq_, &MqttLink::OnPublish);
  mosquitto_message_callback_set(mosq_, &MqttLink::OnMessage);
  mosquitto_disconnect_callback_set(mosq_, &MqttLink::OnDisconnect);
  mosquitto_log_callback_set(mosq_, &MqttLink::OnLog);
  mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
  int rc = MOSQ_ERR_SUCCESS;
  if (config_.mqtt5) {
    rc = mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // The collector subscribes to nothing: the library refuses a second message unreleased.
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_int_option(mosq_, MOSQ_OPT_RECEIVE_MAXIMUM, 1);
  }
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
  if (rc == MOSQ_ERR_SUCCESS && !config_.caFile.empty()) {
    std::string error;
    tls_ = BrokerTls::Make(config_, error);
    if (!tls_) return Drop(error);
    // The context as it is: the library's defaults would check the certificate against the
    // address it is handed.
    rc = mosquitto_int_option(mosq_, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
    if (rc == MOSQ_ERR_SUCCESS)
      rc = mosquitto_void_option(mosq_, MOSQ_OPT_SSL_CTX, tls_->Context());
  }
  if (rc == MOSQ_ERR_SUCCESS) {
    rc = mosquitto_connect_async(mosq_, addresses_[next_].c_str(), config_.port, config_.keepAlive);
  }
  if (rc != MOSQ_ERR_SUCCESS) return Drop(Reason(rc, errno));
  fd_ = mosquitto_socket(mosq_);
  if (fd_ < 0) return Drop(std::strerror(ENOTCONN));
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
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
    packetEnded_ = false;
    rc = mosquitto_loop_read(mosq_, 64);
    error = errno;
    if (rc == MOSQ_ERR_SUCCESS && unasked_.empty()) CheckInbound();
  }
  if (!unasked_.empty()) return Drop(unasked_);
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

void MqttLink::CheckInbound() {
  // What the broker sent so far, as the kernel counts it (TLS records included): the
  // library itself would buffer a packet of any announced length, up to 256 MB.
  tcp_info info{};
  socklen_t length = sizeof info;
  if (fd_ < 0 || getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
      length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
    return;
  }
  if (packetEnded_) {
    inboundMark_ = info.tcpi_bytes_received;
    return;
  }
  const std::uint64_t unended = info.tcpi_bytes_received - inboundMark_;
  if (unended > kInboundLimit) {
    unasked_ = Text(TextId::kCollectorMqttInboundTooLarge,
                    {std::to_string(unended), std::to_string(kInboundLimit)});
  }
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
  }
  Teardown();
  up_ = false;
}

void MqttLink::OnConnect(mosquitto*, void* self, int rc, int, const mqtt5__property* props) {
  auto* link = static_cast<MqttLink*>(self);
  link->packetEnded_ = true;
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
  link->packetEnded_ = true;
  if (link->awaiting_.erase(mid) > 0) link->lastAck_ = EventLoop::Clock::now();
  if (link->events_.delivered) link->events_.delivered(mid);
}

void MqttLink::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* link = static_cast<MqttLink*>(self);
  link->packetEnded_ = true;
  link->unasked_ = Text(TextId::kCollectorMqttUnasked, {message->topic ? message->topic : "?"});
}

void MqttLink::OnDisconnect(mosquitto*, void* self, int rc) {
  static_cast<MqttLink*>(self)->disconnectRc_ = rc;
}

void MqttLink::OnLog(mosquitto*, void* self, int level, const char* text) {
  auto* link = static_cast<MqttLink*>(self);
  // The library reports each packet it takes; a message at QoS 2 it keeps until the broker
  // releases it, without a callback: its report is the only sign of it.
  link->packetEnded_ = true;
  if (!text) return;
  const std::string line = Trimmed(text);
  if (level == MOSQ_LOG_DEBUG && line.find(" received PUBLISH ") != std::string::npos) {
    link->unasked_ = Text(TextId::kCollectorMqttUnasked, {TopicOfLog(line)});
  }
  // The library words a TLS failure only here, as OpenSSL's reason.
  if (level == MOSQ_LOG_ERR) link->lastError_ = line;
}

std::string MqttLink::Reason(int rc, int error) const {
  if (!refusal_.empty()) return refusal_;
  if (tls_ && !up_ && !tls_->Refusal().empty()) return tls_->Refusal();
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(error);
  if (!lastError_.empty() && rc != MOSQ_ERR_CONN_LOST) return lastError_;
  return mosquitto_strerror(rc);
}

void MqttLink::Teardown() {
  misc_.Cancel();
  recheck_.Cancel();
  connectTimeout_.Cancel();
  steady_.Cancel();
  resolver_.Cancel();
  looking_ = false;
  if (fd_ >= 0) loop_.Unwatch(fd_);
  fd_ = -1;
  interest_ = 0;
  if (mosq_) mosquitto_destroy(mosq_);
  mosq_ = nullptr;
  tls_.reset();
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
