#pragma once

// The broker connection, libmosquitto run on the collector's own loop: connects without
// blocking the loop, reconnects with a back-off from 1 s doubling up to ReconnectMax, a new
// client object per attempt so that nothing of a lost session is sent behind our back, and
// says each change once (connected, lost, cannot connect with the library's reason).

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "collector/Config.h"
#include "collector/EventLoop.h"
#include "collector/ILink.h"

struct mosquitto;

namespace telvaro::collector {

class MqttLink final : public ILink {
 public:
  struct Events {
    std::function<void()> up;
    std::function<void()> down;
    std::function<void(int mid)> delivered;  // PUBACK at QoS 1; sent, at QoS 0
    std::function<void(const std::string& line)> say;
  };

  MqttLink(EventLoop& loop, const MqttConfig& config, std::string password, std::string willTopic,
           Events events);
  ~MqttLink() override;
  MqttLink(const MqttLink&) = delete;
  MqttLink& operator=(const MqttLink&) = delete;

  void Start();
  bool Up() const override { return up_; }
  // The message id, or -1 when the message could not be handed over.
  int Publish(const std::string& topic, std::string_view payload, int qos, bool retain) override;
  // Sends DISCONNECT and closes; no reconnect follows.
  void Disconnect();

 private:
  static void OnConnect(mosquitto*, void* self, int rc);
  static void OnPublish(mosquitto*, void* self, int mid);
  static void OnLog(mosquitto*, void* self, int level, const char* text);

  void Attempt();
  void Service(std::uint32_t events);
  void Watch();
  void Drop(const std::string& reason);
  void Teardown();
  std::string Reason(int rc) const;

  EventLoop& loop_;
  MqttConfig config_;
  std::string password_, willTopic_;
  Events events_;
  mosquitto* mosq_ = nullptr;
  int fd_ = -1;
  std::uint32_t interest_ = 0;
  EventLoop::Watcher watcher_;
  EventLoop::Deadline retry_, misc_, connectTimeout_, recheck_;
  std::chrono::seconds backoff_{1};
  bool up_ = false, stopping_ = false;
  std::string lastProblem_, lastError_, refusal_;
};

}  // namespace telvaro::collector
