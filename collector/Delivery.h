#pragma once

// From a good reply to the broker's acknowledgement: the reading journalled before it is
// published, published in journal order per module with a window over all modules, counted
// as delivered at its PUBACK (at QoS 0 once handed over), everything unacknowledged sent
// again after a reconnect, the queue held to its limit, and each module's status published
// on each change and again after each reconnect.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "collector/Config.h"
#include "collector/ILink.h"
#include "collector/Journal.h"
#include "collector/Module.h"
#include "collector/QueueLimit.h"
#include "collector/ReadingTime.h"

namespace telvaro::collector {

class Delivery {
 public:
  // Readings handed to the broker and not yet acknowledged, across all modules.
  static constexpr std::size_t kWindow = 1000;

  struct Module {
    std::string name;
    Journal* journal;
  };

  Delivery(const MqttConfig& mqtt, const std::vector<Module>& modules, ILink& link,
           IReadingClock& clock, std::function<void(const std::string& line)> say);

  void Take(std::size_t module, const ReadingTime& time, const Reading& reading);
  void SetState(std::size_t module, ModuleState state, const std::string& text);

  void LinkUp();
  void LinkDown();
  // The library's report for message `mid`; false when it was none of the readings.
  bool Delivered(int mid);
  // Nothing waits to be sent and nothing is in flight.
  bool Idle();

  // Told after each line written to a journal.
  std::function<void()> written;

 private:
  struct Unit {
    std::string name;
    Journal* journal;
    std::string valuesTopic, statusTopic;
    ModuleState state = ModuleState::kUnknown;
    std::string text;
    ReadingTime changed;  // when the state last changed
    bool queued = false;
    bool journalFailing = false;
  };
  struct Sent {
    std::size_t unit;
    std::uint64_t seq;
  };

  // With the count dropped so far.
  void PublishStatus(Unit& unit);
  void HoldLimit();
  void Ready(std::size_t unit);
  void Pump();

  MqttConfig mqtt_;
  ILink& link_;
  IReadingClock& clock_;
  std::function<void(const std::string&)> say_;
  std::vector<Unit> units_;
  std::vector<Journal*> journals_;
  QueueLimit limit_;
  std::deque<std::size_t> ready_;
  std::unordered_map<int, Sent> inflight_;
};

}  // namespace telvaro::collector
