#include "collector/Delivery.h"

#include "collector/Payload.h"
#include "runtime/Texts.h"

namespace telvaro::collector {

Delivery::Delivery(const MqttConfig& mqtt, const std::vector<Module>& modules, ILink& link,
                   IReadingClock& clock, std::function<void(const std::string&)> say)
    : mqtt_(mqtt),
      link_(link),
      clock_(clock),
      say_(std::move(say)),
      limit_(static_cast<std::uint64_t>(mqtt.queueLimitMB) * 1024 * 1024, modules.size()) {
  for (const Module& module : modules) {
    Unit unit;
    unit.name = module.name;
    unit.journal = module.journal;
    unit.valuesTopic = mqtt_.topicPrefix + "/" + module.name + "/values";
    unit.statusTopic = mqtt_.topicPrefix + "/" + module.name + "/status";
    units_.push_back(std::move(unit));
    journals_.push_back(module.journal);
  }
  // What an earlier run left goes first.
  for (std::size_t i = 0; i < units_.size(); ++i) {
    if (units_[i].journal->PendingCount() > 0) Ready(i);
  }
}

void Delivery::Take(std::size_t index, const ReadingTime& time, const Reading& reading) {
  Unit& unit = units_[index];
  Journal& journal = *unit.journal;
  const std::uint64_t seq = journal.TakeSeq();
  const std::string payload = ValuesPayload(seq, time, reading);
  const std::string fault = journal.Append(seq, payload);
  if (written) written();
  if (!fault.empty() && !unit.journalFailing) {
    say_(Text(TextId::kCollectorCannotWriteJournal, {unit.name, journal.JournalPath(), fault}));
  } else if (fault.empty() && unit.journalFailing) {
    say_(Text(TextId::kCollectorJournalWritable, {unit.name, journal.JournalPath()}));
  }
  unit.journalFailing = !fault.empty();
  HoldLimit();
  Ready(index);
  Pump();
}

void Delivery::SetState(std::size_t index, ModuleState state, const std::string& text) {
  Unit& unit = units_[index];
  unit.state = state;
  unit.text = text;
  unit.changed = clock_.Now();
  PublishStatus(unit);
}

void Delivery::PublishStatus(Unit& unit) {
  if (unit.state == ModuleState::kUnknown || !link_.Up()) return;
  link_.Publish(
      unit.statusTopic,
      StatusPayload(StateName(unit.state), unit.text, unit.changed, unit.journal->Dropped()), 1,
      true);
}

void Delivery::HoldLimit() {
  for (const std::size_t index : limit_.Hold(journals_)) {
    Unit& unit = units_[index];
    say_(Text(TextId::kCollectorQueueLimit, {unit.name, std::to_string(unit.journal->Dropped())}));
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
  if (!link_.Up()) return;
  // A few at a time from each module in turn: one backlog does not hold up the others.
  constexpr int kBurst = 16;
  std::string payload;
  while (!ready_.empty() && inflight_.size() < kWindow) {
    const std::size_t index = ready_.front();
    ready_.pop_front();
    Unit& unit = units_[index];
    unit.queued = false;
    for (int n = 0; n < kBurst && inflight_.size() < kWindow; ++n) {
      const Journal::Entry* entry = unit.journal->NextToSend();
      if (!entry) break;
      if (!unit.journal->Read(*entry, payload)) {
        // Unreadable: it stays in the queue and goes again after the next reconnect.
        unit.journal->MarkSent();
        continue;
      }
      const std::uint64_t seq = entry->seq;
      const int mid = link_.Publish(unit.valuesTopic, payload, mqtt_.qos, false);
      if (mid < 0) return Ready(index);
      unit.journal->MarkSent();
      if (mqtt_.qos == 0) {
        // Nothing comes back at QoS 0 (the library may even report the send before Publish
        // returns): handed over counts as delivered.
        unit.journal->Acknowledge(seq);
        limit_.Relieve(journals_);
        continue;
      }
      inflight_[mid] = {index, seq};
    }
    if (unit.journal->NextToSend()) Ready(index);
  }
}

void Delivery::LinkUp() {
  inflight_.clear();
  for (std::size_t i = 0; i < units_.size(); ++i) {
    Unit& unit = units_[i];
    unit.journal->ResendAll();
    PublishStatus(unit);
    if (unit.journal->PendingCount() > 0) Ready(i);
  }
  Pump();
}

void Delivery::LinkDown() {
  inflight_.clear();
}

bool Delivery::Delivered(int mid) {
  const auto found = inflight_.find(mid);
  if (found == inflight_.end()) return false;
  const Sent sent = found->second;
  inflight_.erase(found);
  units_[sent.unit].journal->Acknowledge(sent.seq);
  limit_.Relieve(journals_);
  Pump();
  return true;
}

bool Delivery::Idle() {
  if (!inflight_.empty()) return false;
  for (const Unit& unit : units_) {
    if (unit.journal->NextToSend()) return false;
  }
  return true;
}

}  // namespace telvaro::collector
