#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace telvaro::testing_support {

struct MqttMessage {
  std::string topic;
  std::string payload;
  bool retained = false;
  int qos = 0;
  std::chrono::steady_clock::time_point arrival;
};

// How the recorder logs in: TLS when caFile is set.
struct MqttLogin {
  std::string username;
  std::string password;
  std::string caFile;
};

// A subscriber (libmosquitto, on a thread of its own) that records every message under a
// topic filter with its topic, retained flag, QoS and arrival. It subscribes at QoS 1 with a
// clean session, and again after each reconnection (it retries every second).
class MqttRecorder {
 public:
  MqttRecorder(std::uint16_t port, const std::string& filter, const MqttLogin& login = {});
  ~MqttRecorder();
  MqttRecorder(const MqttRecorder&) = delete;
  MqttRecorder& operator=(const MqttRecorder&) = delete;

  // True once subscribed on the present connection.
  bool WaitSubscribed(std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::vector<MqttMessage> Messages() const;
  std::vector<MqttMessage> On(const std::string& topic) const;
  // The last connection refusal or loss, for a failure's message.
  std::string Describe() const;

 private:
  static void Connected(mosquitto*, void* self, int rc);
  static void Subscribed(mosquitto*, void* self, int mid, int count, const int* granted);
  static void Disconnected(mosquitto*, void* self, int rc);
  static void Received(mosquitto*, void* self, const mosquitto_message* message);

  std::string filter_;
  mosquitto* client_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable subscribedChanged_;
  bool subscribed_ = false;
  std::string trouble_;
  std::vector<MqttMessage> messages_;
};

}  // namespace telvaro::testing_support
