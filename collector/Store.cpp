#include "collector/Store.h"

#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "collector/Payload.h"
#include "collector/Record.h"
#include "runtime/Texts.h"

namespace telvaro::collector {

namespace {

FolderError CannotUseState(const std::string& folder, const std::string& why) {
  return FolderError(Text(TextId::kCollectorCannotUseState, {folder, why}));
}

// Made by the collector itself: never open to the group or others, whatever the umask.
bool MakeFolder(const std::string& folder, std::string& why) {
  std::error_code error;
  const std::filesystem::path path(folder);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  if (mkdir(folder.c_str(), 0750) != 0 && errno != EEXIST) {
    why = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    why = std::strerror(ENOTDIR);
    return false;
  }
  return true;
}

}  // namespace

std::string FolderFault(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Text(TextId::kCollectorFolderOpen);
  if (info.st_uid != geteuid()) {
    return Text(TextId::kCollectorFolderOwner, {std::to_string(info.st_uid)});
  }
  return {};
}

std::string RootFault(const std::string& folder) {
  struct stat info {};
  if (geteuid() != 0 || stat(folder.c_str(), &info) != 0 || info.st_uid == 0) return {};
  return Text(TextId::kCollectorRootOnForeignFolder, {folder, std::to_string(info.st_uid)});
}

Store::Store(const std::string& stateFolder, const std::string& logFolder,
             const std::vector<std::string>& modules, std::uint64_t queueLimitBytes)
    : stateFolder_(stateFolder),
      logFolder_(logFolder),
      configured_(modules.size()),
      segmentBytes_(QueueLimit::SegmentFor(queueLimitBytes)),
      limit_(queueLimitBytes, segmentBytes_) {
  std::string why;
  // A trial as root must not leave root's files where the service's user writes.
  for (const std::string& folder : {stateFolder_, logFolder_}) {
    if (why = RootFault(folder); !why.empty()) throw FolderError(why);
  }
  if (!MakeFolder(stateFolder_, why)) throw CannotUseState(stateFolder_, why);
  if (why = FolderFault(stateFolder_); !why.empty()) throw CannotUseState(stateFolder_, why);
  if (!MakeFolder(logFolder_, why) || !(why = FolderFault(logFolder_)).empty()) {
    throw FolderError(Text(TextId::kCollectorCannotUseLogs, {logFolder_, why}));
  }
  try {
    journal_ = std::make_unique<Journal>(stateFolder_);
    Load(modules);
  } catch (const JournalError& fault) {
    throw CannotUseState(stateFolder_, fault.what());
  }
  event_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (event_ < 0) throw CannotUseState(stateFolder_, std::strerror(errno));
  lost_.assign(configured_, 0);
}

Store::~Store() {
  if (thread_.joinable()) Stop();
  if (event_ >= 0) close(event_);
}

std::size_t Store::UnitOf(std::string_view name) {
  const auto found = byName_.find(name);
  if (found != byName_.end()) return found->second;
  units_.emplace_back();
  units_.back().name = std::string(name);
  byName_.emplace(std::string(name), units_.size() - 1);
  return units_.size() - 1;
}

std::uint64_t Store::Dropped(std::size_t module) const {
  return units_[module].dropped;
}

void Store::Load(const std::vector<std::string>& modules) {
  for (const std::string& name : modules) {
    UnitOf(name);
    const std::string folder = logFolder_ + "/" + name;
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      throw FolderError(Text(TextId::kCollectorCannotUseLogs, {folder, std::strerror(errno)}));
    }
  }
  SavedState saved;
  std::string why;
  const StateRead read = ReadState(stateFolder_, saved, why);

  // What the journal says of each module, record by record in the order they were written.
  struct Seen {
    std::uint64_t last = 0, next = 1, reserved = 0;
    std::vector<Waiting> readings;
  };
  std::vector<Seen> seen;
  std::vector<std::string> faults;
  journal_->Scan(
      [&](const Record* record, const Journal::Place& at, bool torn) {
        const std::string file = journal_->PathOf(at.segment);
        if (!record) {
          startLines_.push_back(
              Text(torn ? TextId::kCollectorRecordTorn : TextId::kCollectorRecordDamaged,
                   {file, std::to_string(at.offset)}));
          return;
        }
        const std::size_t unit = UnitOf(record->module);
        if (seen.size() < units_.size()) seen.resize(units_.size());
        Seen& s = seen[unit];
        if (record->kind == Record::Kind::kSeqs) {
          s.next = std::max(s.next, record->seq);
          s.reserved = std::max(s.reserved, record->reserved);
          return;
        }
        // Only a seq above the module's last and within what was reserved for it: a
        // record that is not one of ours takes nothing from those after it. With the
        // reservations damaged, the state's seq bounds it, or at least kSeqLimit.
        std::uint64_t bound = s.reserved;
        if (bound == 0) {
          const auto known = saved.modules.find(units_[unit].name);
          bound = known != saved.modules.end() ? known->second.next + kReserve : kSeqLimit;
        }
        if (record->seq <= s.last || record->seq >= bound) {
          startLines_.push_back(Text(
              TextId::kCollectorRecordRefused,
              {file, std::to_string(at.offset), units_[unit].name, std::to_string(record->seq)}));
          return;
        }
        s.last = record->seq;
        s.readings.push_back({record->seq, at});
      },
      faults);
  for (std::string& fault : faults) startLines_.push_back(std::move(fault));
  seen.resize(units_.size());
  for (const auto& [name, module] : saved.modules) {
    UnitOf(name);
  }
  seen.resize(units_.size());

  const bool journalSeen = !journal_->Segments().empty();
  const std::string statePath = stateFolder_ + "/" + kStateName;
  if (read == StateRead::kMissing && journalSeen) {
    startLines_.push_back(Text(TextId::kCollectorStateMissing, {statePath}));
  } else if (read == StateRead::kBad) {
    startLines_.push_back(Text(TextId::kCollectorStateUnusable, {statePath, why}));
  }
  const bool orderly = read == StateRead::kRead && saved.stopped != 0 && journalSeen &&
                       saved.stopped == journal_->Newest();
  const bool before = journalSeen || read != StateRead::kMissing;
  if (before && !orderly) {
    startLines_.push_back(Text(TextId::kCollectorSeqJump, {std::to_string(kReserve)}));
  }

  backlog_.assign(configured_, {});
  for (std::size_t i = 0; i < units_.size(); ++i) {
    Unit& unit = units_[i];
    Seen& s = seen[i];
    const auto state = saved.modules.find(unit.name);
    const SavedModule m = state != saved.modules.end() ? state->second : SavedModule{};
    unit.acked = m.acked;
    unit.dropped = m.dropped;
    // The highest seq the journal shows to be used; acknowledged beyond it cannot be.
    const std::uint64_t used = std::max(s.last, s.next - 1);
    if (unit.acked > used && (s.reserved != 0 || !s.readings.empty())) {
      startLines_.push_back(Text(TextId::kCollectorAckedBeyond,
                                 {unit.name, std::to_string(unit.acked), std::to_string(used)}));
      unit.acked = s.readings.empty() ? used : s.readings.front().seq - 1;
    }
    unit.next = std::max({m.next, s.last + 1, unit.acked + 1});
    if (!orderly && s.reserved != 0) {
      unit.next = std::max({unit.next, s.reserved, s.next});
    } else if (!orderly && (state != saved.modules.end() || !s.readings.empty())) {
      // Its reservations lost with the damage: past the widest one there may have been.
      unit.next += kReserve;
    }
    std::uint64_t stale = 0;
    for (const Waiting& w : s.readings) {
      if (w.seq <= unit.acked) continue;
      if (i >= configured_) {
        ++stale;
        unit.acked = w.seq;
        continue;
      }
      backlog_[i].push_back(w);
      unit.unresolved.emplace_back(w.seq, w.at.segment);
      ++waitingIn_[w.at.segment];
    }
    if (stale > 0) {
      unit.dropped += stale;
      startLines_.push_back(
          Text(TextId::kCollectorUnknownModule, {unit.name, std::to_string(stale)}));
    }
    if (i < configured_) {
      unit.csv = std::make_unique<CsvWriter>(files_);
      unit.active = true;
    }
  }

  // This run's seqs, reserved in a segment of its own, on the disk before any is used.
  Roll();
  std::int64_t offset = 0;
  if (!journal_->Append(batch_, offset, why) || !journal_->Sync(why)) {
    throw JournalError(
        Text(TextId::kCollectorFileFault, {journal_->PathOf(journal_->Newest()), why}));
  }
  batch_.clear();
  for (Unit& unit : units_) unit.durable = unit.reserved;
  if (!WriteState(stateFolder_, StateText(State(false)), false, why)) {
    stateFailing_ = true;
    startLines_.push_back(Text(TextId::kCollectorCannotSaveState, {statePath, why}));
  }
  nextTick_ = std::chrono::steady_clock::now() + kTick;
}

// A new segment begins with every module's seqs, so that the newest segment alone bounds
// every seq used and older ones can leave whole.
void Store::Roll() {
  journal_->StartSegment();
  for (Unit& unit : units_) {
    unit.reserved = std::max(unit.reserved, unit.next + kReserve);
    batch_ += SeqsRecord(unit.name, unit.next, unit.reserved);
  }
  mustSync_ = true;
}

SavedState Store::State(bool stopped) const {
  SavedState state;
  state.stopped = stopped ? journal_->Newest() : 0;
  for (const Unit& unit : units_) {
    state.modules[unit.name] = {unit.acked, unit.dropped, std::max(unit.next, unit.acked + 1)};
  }
  return state;
}

void Store::Start() {
  thread_ = std::thread([this] { Loop(); });
}

void Store::Take(std::size_t module, const ReadingTime& time, const Reading& reading,
                 const std::string& csvPath) {
  Item item;
  item.module = module;
  item.time = time;
  const int words = std::clamp(std::max(reading.replyWords, FieldCount(reading.deviceNum)), 0,
                               static_cast<int>(kValueArraySize));
  item.words.assign(reading.values.begin(), reading.values.begin() + words);
  item.replyWords = reading.replyWords;
  item.deviceNum = reading.deviceNum;
  item.devices = reading.devices;
  item.intervalMs = reading.intervalMs;
  item.csvPath = csvPath;
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (inboxReadings_ >= kQueueReadings) {
      ++lost_[module];
      return;
    }
    item.skipped = std::exchange(lost_[module], 0);
    ++inboxReadings_;
    first = inbox_.empty();
    inbox_.push_back(std::move(item));
  }
  if (first) wake_.notify_one();
}

void Store::Push(Item item) {
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    first = inbox_.empty();
    inbox_.push_back(std::move(item));
  }
  if (first) wake_.notify_one();
}

void Store::Read(std::size_t module, std::uint64_t seq, const Journal::Place& at) {
  Item item;
  item.kind = Item::Kind::kRead;
  item.module = module;
  item.seq = seq;
  item.at = at;
  Push(std::move(item));
}

void Store::Resolve(std::size_t module, std::uint64_t through, std::uint64_t lost) {
  Item item;
  item.kind = Item::Kind::kResolve;
  item.module = module;
  item.seq = through;
  item.skipped = lost;
  Push(std::move(item));
}

std::size_t Store::Add(const std::string& name) {
  // The thread makes its units in the order of these indices: one item each, in order.
  const auto found = byName_.find(name);
  const std::size_t index = found != byName_.end() ? found->second : byName_.size();
  if (found == byName_.end()) byName_.emplace(name, index);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lost_.size() <= index) lost_.resize(index + 1, 0);
  }
  Item item;
  item.kind = Item::Kind::kAdd;
  item.module = index;
  item.csvPath = name;
  Push(std::move(item));
  return index;
}

void Store::Retire(std::size_t module) {
  Item item;
  item.kind = Item::Kind::kRetire;
  item.module = module;
  Push(std::move(item));
}

void Store::AnnounceCsv() {
  Item item;
  item.kind = Item::Kind::kAnnounce;
  Push(std::move(item));
}

void Store::CatchUp() {
  Item item;
  item.kind = Item::Kind::kCatchUp;
  Push(std::move(item));
}

void Store::Activate(const Item& item) {
  if (units_.size() <= item.module) units_.resize(item.module + 1);
  Unit& unit = units_[item.module];
  unit.name = item.csvPath;
  const std::string folder = logFolder_ + "/" + unit.name;
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    // Its CSV lines then fail and say so; the journal still takes its readings.
    Say(Text(TextId::kCollectorCannotUseLogs, {folder, std::strerror(errno)}));
  }
  if (!unit.csv) unit.csv = std::make_unique<CsvWriter>(files_);
  unit.active = true;
}

void Store::Collect(std::vector<StoreOutcome>& outcomes) {
  std::uint64_t count = 0;
  while (read(event_, &count, sizeof count) < 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> lock(mutex_);
  outcomes.swap(outbox_);
  outbox_.clear();
}

void Store::Post(StoreOutcome outcome) {
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    first = outbox_.empty();
    outbox_.push_back(std::move(outcome));
  }
  const std::uint64_t one = 1;
  if (first) {
    while (write(event_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
}

void Store::Say(std::string line) {
  StoreOutcome outcome;
  outcome.kind = StoreOutcome::Kind::kSay;
  outcome.payload = std::move(line);
  Post(std::move(outcome));
}

std::uint64_t Store::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::uint64_t>(std::count_if(
      outbox_.begin(), outbox_.end(),
      [](const StoreOutcome& o) { return o.kind == StoreOutcome::Kind::kJournalled; }));
}

void Store::Loop() {
  std::vector<Item> items;
  for (;;) {
    bool stopping = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Idle and nothing to save: no wake at all until something comes.
      const bool due =
          !synced_ || stateDirty_ || waitingIn_.size() + 1 < journal_->Segments().size();
      if (inbox_.empty() && !stop_) {
        if (due) {
          wake_.wait_until(lock, nextTick_, [this] { return !inbox_.empty() || stop_; });
        } else {
          wake_.wait(lock, [this] { return !inbox_.empty() || stop_; });
          nextTick_ = std::chrono::steady_clock::now() + kTick;
        }
      }
      // At 1000 modules a reading comes every millisecond: one wake a few milliseconds
      // later takes them all, where one wake each (and one back) cost more than the work.
      if (!inbox_.empty() && !stop_) wake_.wait_for(lock, kLinger, [this] { return stop_; });
      items.swap(inbox_);
      inboxReadings_ = 0;
      stopping = stop_;
    }
    for (Item& item : items) Handle(item);
    items.clear();
    Flush();
    HoldLimit();
    if (stopping) {
      Tick(true);
      return;
    }
    if (std::chrono::steady_clock::now() >= nextTick_) {
      Tick(false);
      nextTick_ = std::chrono::steady_clock::now() + kTick;
    }
  }
}

void Store::Handle(Item& item) {
  switch (item.kind) {
    case Item::Kind::kAdd:
      return Activate(item);
    case Item::Kind::kAnnounce:
      for (const Unit& u : units_) {
        if (u.active && !u.csvPath.empty() && csvStarted_) csvStarted_(u.name, u.csvPath);
      }
      return;
    case Item::Kind::kCatchUp: {
      Flush();
      StoreOutcome outcome;
      outcome.kind = StoreOutcome::Kind::kCaughtUp;
      return Post(std::move(outcome));
    }
    default:
      break;
  }
  Unit& unit = units_[item.module];
  switch (item.kind) {
    case Item::Kind::kAdd:
    case Item::Kind::kAnnounce:
    case Item::Kind::kCatchUp:
      return;
    case Item::Kind::kRetire: {
      // Its readings taken so far are journalled, and told, before the retirement is.
      Flush();
      unit.active = false;
      unit.csv.reset();
      unit.csvPath.clear();
      unit.csvFailing = false;
      StoreOutcome outcome;
      outcome.kind = StoreOutcome::Kind::kRetired;
      outcome.module = item.module;
      return Post(std::move(outcome));
    }
    case Item::Kind::kReading:
      return Write(item);
    case Item::Kind::kResolve: {
      stateDirty_ = true;
      unit.acked = std::max(unit.acked, item.seq);
      unit.dropped += item.skipped;
      while (!unit.unresolved.empty() && unit.unresolved.front().first <= unit.acked) {
        const auto found = waitingIn_.find(unit.unresolved.front().second);
        if (found != waitingIn_.end() && --found->second == 0) waitingIn_.erase(found);
        unit.unresolved.pop_front();
      }
      return;
    }
    case Item::Kind::kRead: {
      // Dropped by the queue limit meanwhile: delivery has heard so already.
      if (item.seq <= unit.acked) return;
      StoreOutcome outcome;
      outcome.kind = StoreOutcome::Kind::kReadBack;
      outcome.module = item.module;
      outcome.seq = item.seq;
      outcome.at = item.at;
      std::string line, why;
      std::optional<Record> record;
      if (journal_->Read(item.at, line, why)) record = ParseRecord(line);
      if (record && record->kind == Record::Kind::kReading && record->module == unit.name &&
          record->seq == item.seq) {
        outcome.payload = std::string(record->payload);
      } else {
        outcome.good = false;
        Say(Text(TextId::kCollectorRecordDamaged,
                 {journal_->PathOf(item.at.segment), std::to_string(item.at.offset)}));
      }
      return Post(std::move(outcome));
    }
  }
}

void Store::Write(Item& item) {
  Unit& unit = units_[item.module];
  ValueArray values{};
  std::copy(item.words.begin(), item.words.end(), values.begin());
  const Reading reading{values, item.replyWords, item.deviceNum, item.devices, item.intervalMs};
  if (!unit.csv) unit.csv = std::make_unique<CsvWriter>(files_);
  if (item.csvPath != unit.csvPath) {
    unit.csvPath = item.csvPath;
    if (csvStarted_) csvStarted_(unit.name, item.csvPath);
  }
  const std::optional<CsvFault> csvFault = unit.csv->Append(item.csvPath, item.time.local, reading);
  if (csvFault && !unit.csvFailing) {
    Say(Text(TextId::kCollectorCannotWriteCsv, {unit.name, csvFault->file, csvFault->why}));
  } else if (!csvFault && unit.csvFailing) {
    Say(Text(TextId::kCollectorCsvWritable, {unit.name, item.csvPath}));
  }
  unit.csvFailing = csvFault.has_value();

  // Readings lost on the way here leave their seqs unused: the consumer sees the gap.
  if (item.skipped > 0 && !behind_) Say(Text(TextId::kCollectorStoreBehind, {unit.name}));
  behind_ = item.skipped > 0;
  unit.next += item.skipped;
  if (journal_->NewestSize() + static_cast<std::int64_t>(batch_.size()) >=
      static_cast<std::int64_t>(segmentBytes_)) {
    Flush();
    try {
      Roll();
    } catch (const JournalError& fault) {
      // Appending goes on in the segment there is; the next reading tries again.
      JournalFault(true, fault.what());
    }
  }
  const std::uint64_t seq = unit.next++;
  stateDirty_ = true;
  if (unit.next + kReserve / 2 > unit.reserved) {
    unit.reserved = unit.next + kReserve;
    batch_ += SeqsRecord(unit.name, unit.next, unit.reserved);
  }
  if (seq >= unit.durable) mustSync_ = true;
  std::string payload = ValuesPayload(seq, item.time, reading);
  const std::string record = ReadingRecord(unit.name, seq, payload);
  written_.push_back({item.module, seq, batch_.size(), record.size(), std::move(payload)});
  batch_ += record;
}

void Store::Flush() {
  if (batch_.empty()) return;
  std::int64_t offset = 0;
  std::string why;
  bool good = journal_->Append(batch_, offset, why);
  synced_ = false;
  // A seq past what the disk holds reserved waits for the sync that puts it there.
  if (good && mustSync_) good = journal_->Sync(why);
  if (good) {
    if (mustSync_) {
      synced_ = true;
      for (Unit& unit : units_) unit.durable = unit.reserved;
    }
    mustSync_ = false;
    const std::uint64_t segment = journal_->Newest();
    for (Written& w : written_) {
      StoreOutcome outcome;
      outcome.kind = StoreOutcome::Kind::kJournalled;
      outcome.module = w.module;
      outcome.seq = w.seq;
      outcome.at = {segment, offset + static_cast<std::int64_t>(w.offset),
                    static_cast<std::uint32_t>(w.length)};
      outcome.payload = std::move(w.payload);
      units_[w.module].unresolved.emplace_back(w.seq, segment);
      ++waitingIn_[segment];
      Post(std::move(outcome));
    }
  } else {
    // The readings stay in the CSV only; their seqs are spent, so a consumer sees the gap.
    for (Unit& unit : units_) unit.reserved = unit.durable;
  }
  JournalFault(!good, why);
  batch_.clear();
  written_.clear();
}

void Store::JournalFault(bool failing, const std::string& why) {
  const std::string path = journal_->PathOf(journal_->Newest());
  if (failing && !journalFailing_) Say(Text(TextId::kCollectorCannotWriteJournal, {path, why}));
  if (!failing && journalFailing_) Say(Text(TextId::kCollectorJournalWritable, {path}));
  journalFailing_ = failing;
}

void Store::HoldLimit() {
  std::string why;
  while (limit_.Over(journal_->Bytes()) && journal_->Segments().size() > 1) {
    // The newest segment's seqs on the disk before any older record of them leaves.
    if (!synced_ && journal_->Sync(why)) synced_ = true;
    if (!synced_) return;
    const std::uint64_t oldest = journal_->Segments().front();
    for (std::size_t i = 0; i < units_.size(); ++i) {
      Unit& unit = units_[i];
      std::uint64_t count = 0, through = 0;
      while (!unit.unresolved.empty() && unit.unresolved.front().second == oldest) {
        through = unit.unresolved.front().first;
        unit.unresolved.pop_front();
        ++count;
      }
      if (count == 0) continue;
      unit.acked = std::max(unit.acked, through);
      unit.dropped += count;
      stateDirty_ = true;
      StoreOutcome outcome;
      outcome.kind = StoreOutcome::Kind::kDropped;
      outcome.module = i;
      outcome.seq = through;
      outcome.dropped = unit.dropped;
      Post(std::move(outcome));
      if (limit_.Dropping(i)) {
        Say(Text(TextId::kCollectorQueueLimit, {unit.name, std::to_string(unit.dropped)}));
      }
    }
    waitingIn_.erase(oldest);
    if (!RemoveSegment(oldest)) return;
  }
}

bool Store::RemoveSegment(std::uint64_t segment) {
  std::string why;
  const bool removed = journal_->Remove(segment, why);
  if (!removed && !removeFailing_) {
    Say(Text(TextId::kCollectorCannotRemove, {journal_->PathOf(segment), why}));
  }
  removeFailing_ = !removed;
  return removed;
}

void Store::Tick(bool stopping) {
  std::string why;
  if (!synced_) synced_ = journal_->Sync(why);
  if (synced_) {
    for (Unit& unit : units_) unit.durable = unit.reserved;
  }
  if (stateDirty_ || stopping) {
    const std::string state = StateText(State(stopping));
    const bool saved = WriteState(stateFolder_, state, stopping, why);
    const std::string path = stateFolder_ + "/" + kStateName;
    if (!saved && !stateFailing_) Say(Text(TextId::kCollectorCannotSaveState, {path, why}));
    if (saved && stateFailing_) Say(Text(TextId::kCollectorStateSaved, {path}));
    stateFailing_ = !saved;
    stateDirty_ = !saved;
  }
  // Whole segments with nothing waiting leave, once the newest one's seqs are on the disk.
  if (!synced_) return;
  for (const std::uint64_t segment : journal_->Segments()) {
    if (segment == journal_->Newest() || waitingIn_.count(segment) != 0) continue;
    if (!RemoveSegment(segment)) break;
  }
  limit_.Relieve(journal_->Bytes());
}

}  // namespace telvaro::collector
