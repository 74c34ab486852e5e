#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace telvaro::testing_support {

// A small MQTT server on 127.0.0.1 that speaks just enough for the collector (CONNECT and
// CONNACK under 3.1.1 or 5, PUBLISH and PUBACK, PINGREQ and PINGRESP, DISCONNECT) and can
// misbehave as a broken or hostile broker does. Its floods stop by themselves, at a count of
// bytes or a time, whichever comes first.
class FakeBroker {
 public:
  enum class Behaviour {
    kHonest,
    kNeverAck,    // takes every PUBLISH and acknowledges none
    kQos2Flood,   // after CONNACK, unasked QoS 2 PUBLISH packets of 64 KB, never released
    kHugeLength,  // after CONNACK, one PUBLISH of remaining length 268 435 455, sent on and on
    kHugeAck,     // the same as a PUBACK, which the collector does expect
  };
  struct Options {
    Behaviour behaviour = Behaviour::kHonest;
    // As mosquitto's max_packet_size: announced in an MQTT 5 CONNACK; a larger PUBLISH ends
    // the connection (with DISCONNECT 0x95 under MQTT 5). 0 for none.
    std::uint32_t maxPacket = 0;
    std::uint64_t floodBytes = 256u << 20;
    std::chrono::seconds floodTime{30};
  };
  struct Message {
    int connection;  // counted from 0
    std::string topic, payload;
    int qos;
  };

  explicit FakeBroker(Options options);
  ~FakeBroker();
  FakeBroker(const FakeBroker&) = delete;
  FakeBroker& operator=(const FakeBroker&) = delete;

  std::uint16_t Port() const { return port_; }
  int Connections() const;
  // The protocol level of each CONNECT: 4 for 3.1.1, 5 for MQTT 5.
  std::vector<int> Levels() const;
  std::vector<Message> Messages() const;
  // Whether connection `n` was closed by the client, and what was flooded into it.
  bool ClosedByClient(int n) const;
  std::uint64_t Flooded(int n) const;

 private:
  struct Client;
  void Run();
  void Read(Client& client);
  void Handle(Client& client, std::uint8_t type, const std::string& body);
  void Flood(Client& client);
  void Write(Client& client);
  void Closed(Client& client);  // by the client's side

  Options options_;
  int listen_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<int> levels_;
  std::vector<Message> messages_;
  std::vector<bool> closedByClient_;
  std::vector<std::uint64_t> flooded_;
  std::thread thread_;
};

}  // namespace telvaro::testing_support
