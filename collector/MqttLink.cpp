#include "collector/MqttLink.h"

#include <mosquitto.h>
#include <sys/epoll.h>

#include <cerrno>
#include <cstring>

#include "runtime/Texts.h"

namespace telvaro::collector {

namespace {

constexpr std::string_view kOffline = "offline";
// A connection that has not come up by then is given up and tried again later.
constexpr std::chrono::seconds kConnectTimeout{10};

struct Library {
  Library() { mosquitto_lib_init(); }
  ~Library() { mosquitto_lib_cleanup(); }
};

}  // namespace

MqttLink::MqttLink(EventLoop& loop, const MqttConfig& config, std::string password,
                   std::string willTopic, Events events)
    : loop_(loop),
      config_(config),
      password_(std::move(password)),
      willTopic_(std::move(willTopic)),
      events_(std::move(events)),
      retry_(loop),
      misc_(loop),
      connectTimeout_(loop),
      recheck_(loop) {
  static Library library;
  watcher_.OnEvents = [this](std::uint32_t happened) { Service(happened); };
  retry_.OnDue = [this] { Attempt(); };
  misc_.OnDue = [this] {
    if (!mosq_) return;
    const int rc = mosquitto_loop_misc(mosq_);
    if (rc != MOSQ_ERR_SUCCESS) return Drop(Reason(rc));
    Watch();
    misc_.After(std::chrono::seconds(1));
  };
  recheck_.OnDue = [this] {
    if (mosq_ && mosquitto_socket(mosq_) < 0) Drop(mosquitto_strerror(MOSQ_ERR_CONN_LOST));
  };
  connectTimeout_.OnDue = [this] {
    if (mosq_ && !up_) Drop(std::strerror(ETIMEDOUT));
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
  refusal_.clear();
  lastError_.clear();
  mosq_ = mosquitto_new(config_.clientId.c_str(), true, this);
  if (!mosq_) return Drop(std::strerror(errno));
  mosquitto_connect_callback_set(mosq_, &MqttLink::OnConnect);
  mosquitto_publish_callback_set(mosq_, &MqttLink::OnPublish);
  mosquitto_log_callback_set(mosq_, &MqttLink::OnLog);
  mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
  // The collector keeps its own window and its own order; the library holds nothing back.
  mosquitto_max_inflight_messages_set(mosq_, 0);
  int rc = mosquitto_will_set(mosq_, willTopic_.c_str(), static_cast<int>(kOffline.size()),
                              kOffline.data(), 1, true);
  if (rc == MOSQ_ERR_SUCCESS && (!config_.username.empty() || !password_.empty())) {
    rc = mosquitto_username_pw_set(mosq_, config_.username.c_str(),
                                   config_.passwordFile.empty() ? nullptr : password_.c_str());
  }
  if (rc == MOSQ_ERR_SUCCESS && !config_.caFile.empty()) {
    rc = mosquitto_tls_set(mosq_, config_.caFile.c_str(), nullptr,
                           config_.certFile.empty() ? nullptr : config_.certFile.c_str(),
                           config_.keyFile.empty() ? nullptr : config_.keyFile.c_str(), nullptr);
  }
  if (rc == MOSQ_ERR_SUCCESS) {
    rc = mosquitto_connect_async(mosq_, config_.host.c_str(), config_.port, config_.keepAlive);
  }
  if (rc != MOSQ_ERR_SUCCESS) return Drop(Reason(rc));
  fd_ = mosquitto_socket(mosq_);
  if (fd_ < 0) return Drop(std::strerror(ENOTCONN));
  interest_ = EPOLLIN | EPOLLOUT;  // writable: the connection is made
  loop_.Watch(fd_, interest_, watcher_);
  misc_.After(std::chrono::seconds(1));
  connectTimeout_.After(kConnectTimeout);
}

void MqttLink::Service(std::uint32_t events) {
  if (!mosq_) return;
  int rc = MOSQ_ERR_SUCCESS;
  if (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) rc = mosquitto_loop_read(mosq_, 64);
  if (rc == MOSQ_ERR_SUCCESS && mosq_ && (events & EPOLLOUT)) rc = mosquitto_loop_write(mosq_, 64);
  if (rc != MOSQ_ERR_SUCCESS) return Drop(Reason(rc));
  Watch();
}

void MqttLink::Watch() {
  if (!mosq_ || fd_ < 0) return;
  const std::uint32_t interest = EPOLLIN | (mosquitto_want_write(mosq_) ? EPOLLOUT : 0u);
  if (interest == interest_) return;
  interest_ = interest;
  loop_.Change(fd_, interest_);
}

int MqttLink::Publish(const std::string& topic, std::string_view payload, int qos, bool retain) {
  if (!mosq_ || !up_) return -1;
  int mid = 0;
  const int rc = mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                   payload.data(), qos, retain);
  if (rc != MOSQ_ERR_SUCCESS) {
    // The library may have closed the socket; found out outside any of its callbacks.
    recheck_.After(std::chrono::milliseconds(0));
    return -1;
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

void MqttLink::OnConnect(mosquitto*, void* self, int rc) {
  auto* link = static_cast<MqttLink*>(self);
  if (rc != 0) {
    link->refusal_ = mosquitto_connack_string(rc);
    return;
  }
  link->up_ = true;
  link->backoff_ = std::chrono::seconds(1);
  link->lastProblem_.clear();
  link->connectTimeout_.Cancel();
  link->events_.say(Text(TextId::kCollectorMqttConnected,
                         {link->config_.host, std::to_string(link->config_.port)}));
  if (link->events_.up) link->events_.up();
}

void MqttLink::OnPublish(mosquitto*, void* self, int mid) {
  auto* link = static_cast<MqttLink*>(self);
  if (link->events_.delivered) link->events_.delivered(mid);
}

void MqttLink::OnLog(mosquitto*, void* self, int level, const char* text) {
  // The library words a TLS failure only here, as OpenSSL's reason.
  if (level == MOSQ_LOG_ERR && text) static_cast<MqttLink*>(self)->lastError_ = text;
}

std::string MqttLink::Reason(int rc) const {
  if (!refusal_.empty()) return refusal_;
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
  if (rc == MOSQ_ERR_TLS && !lastError_.empty()) return lastError_;
  if (!lastError_.empty() && rc != MOSQ_ERR_CONN_LOST) return lastError_;
  return mosquitto_strerror(rc);
}

void MqttLink::Teardown() {
  misc_.Cancel();
  recheck_.Cancel();
  connectTimeout_.Cancel();
  if (fd_ >= 0) loop_.Unwatch(fd_);
  fd_ = -1;
  interest_ = 0;
  if (mosq_) mosquitto_destroy(mosq_);
  mosq_ = nullptr;
}

void MqttLink::Drop(const std::string& reason) {
  const bool wasUp = up_;
  up_ = false;
  Teardown();
  if (stopping_) {
    if (wasUp && events_.down) events_.down();
    return;
  }
  if (wasUp) {
    events_.say(Text(TextId::kCollectorMqttLost, {reason}));
    lastProblem_.clear();
    if (events_.down) events_.down();
  } else if (reason != lastProblem_) {
    events_.say(Text(TextId::kCollectorMqttCannotConnect,
                     {config_.host, std::to_string(config_.port), reason}));
    lastProblem_ = reason;
  }
  retry_.After(std::chrono::duration_cast<std::chrono::milliseconds>(backoff_));
  backoff_ = std::min(backoff_ * 2, std::chrono::seconds(config_.reconnectMax));
}

}  // namespace telvaro::collector
