#include "collector/Delivery.h"

#include <algorithm>

#include "collector/Payload.h"

namespace telvaro::collector {

Delivery::Delivery(const MqttConfig& mqtt, const std::vector<std::string>& modules, ILink& link,
                   IStore& store, IReadingClock& clock)
    : mqtt_(mqtt), link_(&link), store_(store), clock_(clock) {
  for (const std::string& name : modules) {
    units_.emplace_back();
    Name(units_.back(), name);
  }
}

void Delivery::Name(Unit& unit, const std::string& name) {
  unit.name = name;
  unit.valuesTopic = mqtt_.topicPrefix + "/" + name + "/values";
  unit.statusTopic = mqtt_.topicPrefix + "/" + name + "/status";
}

void Delivery::Add(std::size_t index, const std::string& name) {
  if (units_.size() <= index) units_.resize(index + 1);
  Unit& unit = units_[index];
  Name(unit, name);
  unit.retired = unit.cleared = unit.stopped = false;
  unit.state = ModuleState::kUnknown;
  unit.text.clear();
}

void Delivery::Retire(std::size_t index) {
  Unit& unit = units_[index];
  unit.retired = true;
  unit.state = ModuleState::kUnknown;
  MaybeClear(unit);
}

void Delivery::MaybeClear(Unit& unit) {
  if (!unit.retired || unit.cleared || !unit.pending.empty() || !link_->Up()) return;
  if (link_->Publish(unit.statusTopic, "", 1, true) >= 0) unit.cleared = true;
}

void Delivery::WithdrawStatuses() {
  if (!link_->Up()) return;
  for (Unit& unit : units_) {
    if (!unit.cleared && !unit.name.empty()) link_->Publish(unit.statusTopic, "", 1, true);
  }
}

std::vector<std::string> Delivery::Retiring() const {
  std::vector<std::string> names;
  for (const Unit& unit : units_) {
    if (unit.retired && !unit.cleared) names.push_back(unit.name);
  }
  return names;
}

void Delivery::Rebind(const MqttConfig& mqtt, ILink& link) {
  mqtt_ = mqtt;
  link_ = &link;
  held_ = false;
  inflight_.clear();
  for (Unit& unit : units_) {
    Name(unit, unit.name);
    unit.cursor = 0;
  }
}

void Delivery::Restore(std::size_t index, const std::vector<Store::Waiting>& backlog,
                       std::uint64_t dropped) {
  Unit& unit = units_[index];
  unit.dropped = dropped;
  for (const Store::Waiting& w : backlog) unit.pending.push_back({w.seq, w.at, {}});
  if (!unit.pending.empty()) Ready(index);
}

void Delivery::Journalled(std::size_t index, std::uint64_t seq, const Journal::Place& at,
                          std::string payload) {
  Unit& unit = units_[index];
  Entry entry{seq, at, {}};
  if (memory_ + payload.size() <= kMemoryBytes) {
    memory_ += payload.size();
    entry.payload = std::move(payload);
    entry.inMemory = true;
  }
  unit.pending.push_back(std::move(entry));
  Ready(index);
}

Delivery::Entry* Delivery::Find(Unit& unit, std::uint64_t seq) {
  const auto at = std::lower_bound(unit.pending.begin(), unit.pending.end(), seq,
                                   [](const Entry& e, std::uint64_t s) { return e.seq < s; });
  return at != unit.pending.end() && at->seq == seq ? &*at : nullptr;
}

void Delivery::ReadBack(std::size_t index, std::uint64_t seq, bool good, std::string payload) {
  Unit& unit = units_[index];
  Entry* entry = Find(unit, seq);
  if (!entry || !entry->reading) return;
  entry->reading = false;
  --reading_;
  if (!good) {
    // The store has told why; the reading is lost, counted, and the queue goes on.
    if (!entry->done) Resolve(index, *entry, true);
  } else if (!entry->done) {
    memory_ += payload.size();
    entry->payload = std::move(payload);
    entry->inMemory = true;
  }
  Ready(index);
}

void Delivery::Dropped(std::size_t index, std::uint64_t through, std::uint64_t count) {
  Unit& unit = units_[index];
  unit.dropped = count;
  while (!unit.pending.empty() && unit.pending.front().seq <= through) {
    Forget(unit.pending.front());
    unit.pending.pop_front();
    if (unit.cursor > 0) --unit.cursor;
  }
  PublishStatus(unit);
  MaybeClear(unit);
}

void Delivery::Forget(Entry& entry) {
  if (entry.inMemory) memory_ -= entry.payload.size();
  if (entry.reading) --reading_;
  entry.payload = {};
  entry.inMemory = entry.reading = false;
}

void Delivery::Resolve(std::size_t index, Entry& entry, bool lost) {
  Unit& unit = units_[index];
  entry.done = true;
  Forget(entry);
  if (lost) {
    ++unit.lost;
    ++unit.dropped;
    unit.toTell = true;
  }
  while (!unit.pending.empty() && unit.pending.front().done) {
    unit.resolved = unit.pending.front().seq;
    unit.toTell = true;
    unit.pending.pop_front();
    if (unit.cursor > 0) --unit.cursor;
  }
  MaybeClear(unit);
}

void Delivery::SetState(std::size_t index, ModuleState state, const std::string& text) {
  Unit& unit = units_[index];
  unit.state = state;
  unit.text = text;
  unit.changed = clock_.Now();
  PublishStatus(unit);
}

void Delivery::PublishStatus(Unit& unit) {
  if (!link_->Up() || unit.retired) return;
  if (unit.stopped) {
    link_->Publish(unit.statusTopic,
                   StatusPayload("stopped", "", unit.changed, unit.dropped, mqtt_.clientId), 1,
                   true);
    return;
  }
  if (unit.state == ModuleState::kUnknown) return;
  link_->Publish(
      unit.statusTopic,
      StatusPayload(StateName(unit.state), unit.text, unit.changed, unit.dropped, mqtt_.clientId),
      1, true);
}

void Delivery::PublishStopped() {
  const ReadingTime now = clock_.Now();
  for (Unit& unit : units_) {
    if (unit.retired) continue;
    unit.stopped = true;
    unit.changed = now;
    PublishStatus(unit);
  }
}

void Delivery::Ready(std::size_t index) {
  Unit& unit = units_[index];
  if (unit.queued) return;
  unit.queued = true;
  ready_.push_back(index);
}

void Delivery::Pump() {
  // A few at a time from each module in turn: one backlog does not hold up the others.
  while (!held_ && link_->Up() && !ready_.empty() && inflight_.size() + reading_ < kWindow) {
    const std::size_t index = ready_.front();
    ready_.pop_front();
    units_[index].queued = false;
    if (!Send(index)) break;
  }
  Tell();
}

bool Delivery::Send(std::size_t index) {
  constexpr int kBurst = 16;
  Unit& unit = units_[index];
  for (int n = 0; n < kBurst && inflight_.size() + reading_ < kWindow; ++n) {
    while (unit.cursor < unit.pending.size() && unit.pending[unit.cursor].done) ++unit.cursor;
    if (unit.cursor >= unit.pending.size()) return true;
    Entry& entry = unit.pending[unit.cursor];
    if (!entry.inMemory) {
      // Read back, a few ahead; what follows waits for it, to keep the module's order.
      for (std::size_t i = unit.cursor; i < unit.pending.size() && i < unit.cursor + kBurst &&
                                        inflight_.size() + reading_ < kWindow;
           ++i) {
        Entry& next = unit.pending[i];
        if (next.inMemory || next.reading || next.done) continue;
        next.reading = true;
        ++reading_;
        store_.Read(index, next.seq, next.at);
      }
      return true;
    }
    const std::uint64_t seq = entry.seq;
    const int mid = link_->Publish(unit.valuesTopic, entry.payload, mqtt_.qos, false);
    if (mid == ILink::kTooLarge) {
      // The broker will never take it: it is lost, counted, and the queue goes on.
      Resolve(index, entry, true);
      continue;
    }
    if (mid < 0) {
      // The library takes nothing now; the next turn tries again.
      Ready(index);
      return false;
    }
    ++unit.cursor;
    // Sent: kept for a resend only while memory allows, else read back then.
    if (memory_ > kMemoryBytes / 2) {
      memory_ -= entry.payload.size();
      entry.payload = {};
      entry.inMemory = false;
    }
    if (mqtt_.qos == 0) {
      // Nothing comes back at QoS 0 (the library may even report the send before Publish
      // returns): handed over counts as delivered.
      Resolve(index, entry, false);
      continue;
    }
    inflight_[mid] = {index, seq};
  }
  Ready(index);
  return true;
}

void Delivery::Tell() {
  for (std::size_t i = 0; i < units_.size(); ++i) {
    Unit& unit = units_[i];
    if (!unit.toTell) continue;
    store_.Resolve(i, unit.resolved, unit.lost);
    unit.lost = 0;
    unit.toTell = false;
  }
}

void Delivery::LinkUp() {
  inflight_.clear();
  for (std::size_t i = 0; i < units_.size(); ++i) {
    Unit& unit = units_[i];
    unit.cursor = 0;
    PublishStatus(unit);
    MaybeClear(unit);
    if (!unit.pending.empty()) Ready(i);
  }
}

void Delivery::LinkDown() {
  inflight_.clear();
}

bool Delivery::Delivered(int mid) {
  const auto found = inflight_.find(mid);
  if (found == inflight_.end()) return false;
  const Sent sent = found->second;
  inflight_.erase(found);
  Unit& unit = units_[sent.unit];
  if (Entry* entry = Find(unit, sent.seq); entry && !entry->done) Resolve(sent.unit, *entry, false);
  return true;
}

bool Delivery::Idle() const {
  if (!inflight_.empty() || reading_ > 0) return false;
  for (const Unit& unit : units_) {
    for (std::size_t i = unit.cursor; i < unit.pending.size(); ++i) {
      if (!unit.pending[i].done) return false;
    }
  }
  return true;
}

std::size_t Delivery::PendingCount() const {
  std::size_t count = 0;
  for (const Unit& unit : units_) {
    count += static_cast<std::size_t>(std::count_if(unit.pending.begin(), unit.pending.end(),
                                                    [](const Entry& e) { return !e.done; }));
  }
  return count;
}

}  // namespace telvaro::collector
