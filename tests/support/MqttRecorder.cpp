#include "MqttRecorder.h"

#include <mosquitto.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace telvaro::testing_support {

namespace {

constexpr int kKeepAlive = 30;

void InitialiseLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string UniqueId() {
  static std::atomic<int> count{0};
  return "recorder-" + std::to_string(getpid()) + "-" + std::to_string(++count);
}

MqttRecorder& Self(void* self) {
  return *static_cast<MqttRecorder*>(self);
}

}  // namespace

MqttRecorder::MqttRecorder(std::uint16_t port, const std::string& filter, const MqttLogin& login)
    : filter_(filter) {
  InitialiseLibrary();
  client_ = mosquitto_new(UniqueId().c_str(), true, this);
  if (client_ == nullptr) throw std::runtime_error("mosquitto_new failed");
  mosquitto_connect_callback_set(client_, &MqttRecorder::Connected);
  mosquitto_subscribe_callback_set(client_, &MqttRecorder::Subscribed);
  mosquitto_disconnect_callback_set(client_, &MqttRecorder::Disconnected);
  mosquitto_message_callback_set(client_, &MqttRecorder::Received);
  mosquitto_reconnect_delay_set(client_, 1, 1, false);
  if (!login.username.empty()) {
    mosquitto_username_pw_set(client_, login.username.c_str(), login.password.c_str());
  }
  if (!login.caFile.empty() && mosquitto_tls_set(client_, login.caFile.c_str(), nullptr, nullptr,
                                                 nullptr, nullptr) != MOSQ_ERR_SUCCESS) {
    throw std::runtime_error("mosquitto_tls_set failed for " + login.caFile);
  }
  // A broker that is not there yet is no error: the loop retries.
  mosquitto_connect_async(client_, "127.0.0.1", port, kKeepAlive);
  if (mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
    throw std::runtime_error("mosquitto_loop_start failed");
  }
}

MqttRecorder::~MqttRecorder() {
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, true);
  mosquitto_destroy(client_);
}

bool MqttRecorder::WaitSubscribed(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return subscribedChanged_.wait_for(lock, limit, [&] { return subscribed_; });
}

std::vector<MqttMessage> MqttRecorder::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<MqttMessage> MqttRecorder::On(const std::string& topic) const {
  std::lock_guard lock(mutex_);
  std::vector<MqttMessage> result;
  for (const MqttMessage& m : messages_) {
    if (m.topic == topic) result.push_back(m);
  }
  return result;
}

std::string MqttRecorder::Describe() const {
  std::lock_guard lock(mutex_);
  return trouble_.empty() ? "no trouble seen by the recorder" : trouble_;
}

void MqttRecorder::Connected(mosquitto* client, void* self, int rc) {
  MqttRecorder& recorder = Self(self);
  if (rc != 0) {
    std::lock_guard lock(recorder.mutex_);
    recorder.trouble_ = std::string("connection refused: ") + mosquitto_connack_string(rc);
    return;
  }
  mosquitto_subscribe(client, nullptr, recorder.filter_.c_str(), 1);
}

void MqttRecorder::Subscribed(mosquitto*, void* self, int, int, const int*) {
  MqttRecorder& recorder = Self(self);
  std::lock_guard lock(recorder.mutex_);
  recorder.subscribed_ = true;
  recorder.subscribedChanged_.notify_all();
}

void MqttRecorder::Disconnected(mosquitto*, void* self, int rc) {
  MqttRecorder& recorder = Self(self);
  std::lock_guard lock(recorder.mutex_);
  recorder.subscribed_ = false;
  if (rc != 0) recorder.trouble_ = std::string("connection lost: ") + mosquitto_strerror(rc);
}

void MqttRecorder::Received(mosquitto*, void* self, const mosquitto_message* message) {
  MqttRecorder& recorder = Self(self);
  MqttMessage m;
  m.topic = message->topic;
  m.payload.assign(static_cast<const char*>(message->payload),
                   static_cast<std::size_t>(message->payloadlen));
  m.retained = message->retain;
  m.qos = message->qos;
  m.arrival = std::chrono::steady_clock::now();
  std::lock_guard lock(recorder.mutex_);
  recorder.messages_.push_back(std::move(m));
}

}  // namespace telvaro::testing_support
