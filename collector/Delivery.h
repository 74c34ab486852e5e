#pragma once

// From a journalled reading to the broker's acknowledgement, on the polling loop: each
// module's readings published in seq order, fresh ones from memory and a backlog read back
// through the store, a window over all modules, a reading counted as delivered at its
// PUBACK (at QoS 0 once handed over), everything unacknowledged sent again after a
// reconnect, and each module's status published on each change and after each reconnect.
// What is delivered or lost goes back to the store once a turn (Pump). A module retired at
// run time keeps its unit until its backlog is delivered; then its retained status is
// withdrawn (an empty retained message) and the unit is forgotten.

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "collector/Config.h"
#include "collector/ILink.h"
#include "collector/Module.h"
#include "collector/ReadingTime.h"
#include "collector/Store.h"

namespace telvaro::collector {

class Delivery {
 public:
  // Readings handed to the broker or being read back, not yet acknowledged, across all modules.
  static constexpr std::size_t kWindow = 1000;
  // Payloads kept in memory for the readings that wait; past it they are read back.
  static constexpr std::size_t kMemoryBytes = 32 << 20;

  Delivery(const MqttConfig& mqtt, const std::vector<std::string>& modules, ILink& link,
           IStore& store, IReadingClock& clock);

  // What the store found at the start for the module: its backlog and its count dropped.
  void Restore(std::size_t module, const std::vector<Store::Waiting>& backlog,
               std::uint64_t dropped);
  // A module at run time at the store's index for it, or a retired one back again.
  void Add(std::size_t module, const std::string& name);
  // No more readings come for the module: once what it has is delivered, its status goes.
  void Retire(std::size_t module);
  // While held nothing more is published; what is in flight is still acknowledged.
  void Hold(bool held) { held_ = held; }
  // Nothing handed to the link waits for its acknowledgement.
  bool Quiet() const { return inflight_.empty(); }
  // Withdraws every status the broker may keep under the prefix there is.
  void WithdrawStatuses();
  // The modules retired whose statuses still wait for their backlogs.
  std::vector<std::string> Retiring() const;
  // A new connection under `mqtt`: everything not acknowledged goes again over `link`.
  void Rebind(const MqttConfig& mqtt, ILink& link);
  // The store's news.
  void Journalled(std::size_t module, std::uint64_t seq, const Journal::Place& at,
                  std::string payload);
  void ReadBack(std::size_t module, std::uint64_t seq, bool good, std::string payload);
  void Dropped(std::size_t module, std::uint64_t through, std::uint64_t count);

  void SetState(std::size_t module, ModuleState state, const std::string& text);
  // Every module's retained status says `stopped`, for an orderly stop.
  void PublishStopped();
  void LinkUp();
  void LinkDown();
  // The library's report for message `mid`; false when it was none of the readings.
  bool Delivered(int mid);
  // Once a loop turn: publishes what may go and tells the store what is resolved.
  void Pump();
  // Nothing waits to be sent, read or acknowledged.
  bool Idle() const;
  std::size_t PendingCount() const;

 private:
  struct Entry {
    std::uint64_t seq;
    Journal::Place at;
    std::string payload;
    bool inMemory = false, reading = false, done = false;
  };
  struct Unit {
    std::string name, valuesTopic, statusTopic;
    bool retired = false, cleared = false;
    ModuleState state = ModuleState::kUnknown;
    std::string text;
    bool stopped = false;
    ReadingTime changed;  // when the state last changed
    std::uint64_t dropped = 0;
    std::deque<Entry> pending;
    std::size_t cursor = 0;  // the next to publish on this connection
    bool queued = false;
    std::uint64_t resolved = 0, lost = 0;  // not yet told to the store
    bool toTell = false;
  };
  struct Sent {
    std::size_t unit;
    std::uint64_t seq;
  };

  void PublishStatus(Unit& unit);
  void Name(Unit& unit, const std::string& name);
  // A retired unit whose backlog is all delivered: its status is withdrawn.
  void MaybeClear(Unit& unit);
  void Ready(std::size_t unit);
  Entry* Find(Unit& unit, std::uint64_t seq);
  void Forget(Entry& entry);
  void Resolve(std::size_t unit, Entry& entry, bool lost);
  // False when the link takes nothing more this turn.
  bool Send(std::size_t unit);
  void Tell();

  MqttConfig mqtt_;
  ILink* link_;
  IStore& store_;
  IReadingClock& clock_;
  std::vector<Unit> units_;
  std::deque<std::size_t> ready_;
  std::unordered_map<int, Sent> inflight_;
  std::size_t reading_ = 0, memory_ = 0;
  bool held_ = false;
};

}  // namespace telvaro::collector
