#include "collector/Collector.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "collector/Payload.h"
#include "present/Errors.h"
#include "present/Texts.h"

namespace telvaro::collector {

namespace {

// Every second the journals go to the disk together, off the loop: a power cut loses at most
// the last second of them, and no reading waits for a disk.
class GroupSync {
 public:
  explicit GroupSync(const std::string& folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        thread_([this] { Loop(); }) {}
  ~GroupSync() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    if (fd_ >= 0) {
      syncfs(fd_);
      close(fd_);
    }
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      wake_.wait_for(lock, std::chrono::seconds(1));
      if (stop_ || fd_ < 0) continue;
      lock.unlock();
      syncfs(fd_);
      lock.lock();
    }
  }

  int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

void Say(const std::string& line) {
  const std::string text = Text(TextId::kCollectorLine, {line}) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

Collector::Collector(const CollectorConfig& config, std::string password, IReadingClock& clock)
    : config_(config), clock_(clock), saveTick_(loop_), stopDeadline_(loop_) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(config_.stateFolder, error);
  if (error || !fs::is_directory(config_.stateFolder)) {
    throw std::runtime_error(Text(TextId::kCollectorCannotUseState,
                                  {config_.stateFolder, error ? error.message() : "not a folder"}));
  }
  const std::string& prefix = config_.mqtt.topicPrefix;
  onlineTopic_ = prefix + "/collector/" + config_.mqtt.clientId;
  const std::string boot = CurrentBootId();
  units_.resize(config_.modules.size());
  for (std::size_t i = 0; i < units_.size(); ++i) {
    const ModuleConfig& module = config_.modules[i];
    Unit& unit = units_[i];
    try {
      unit.journal = std::make_unique<Journal>(config_.stateFolder, module.name, boot);
    } catch (const JournalError& fault) {
      throw std::runtime_error(
          Text(TextId::kCollectorCannotUseState, {config_.stateFolder, fault.what()}));
    }
    journals_.push_back(unit.journal.get());
    unit.valuesTopic = prefix + "/" + module.name + "/values";
    unit.statusTopic = prefix + "/" + module.name + "/status";
    fs::create_directories(config_.logFolder + "/" + module.name, error);
    Module::Events events;
    events.taken = [this, i](const ReadingTime& time, const Reading& reading,
                             const std::optional<std::string>& fault) {
      Taken(i, time, reading, fault);
    };
    events.stateChanged = [this, i](ModuleState state, const std::string& text) {
      StateChanged(i, state, text);
    };
    events.failed = [this, i](const std::string& text) {
      StateChanged(i, ModuleState::kError, text);
    };
    try {
      unit.module = std::make_unique<Module>(loop_, module, config_.logFolder, clock_, events);
    } catch (const ESockError& fault) {
      throw std::runtime_error(
          Text(TextId::kCollectorCannotOpenSocket, {module.name, fault.what()}));
    }
    if (unit.journal->PendingCount() > 0) Ready(i);
  }
  // The journals' new states, with their reserved seqs, on the disk before any seq is used.
  SyncFolder(config_.stateFolder, true);
  limit_ = std::make_unique<QueueLimit>(
      static_cast<std::uint64_t>(config_.mqtt.queueLimitMB) * 1024 * 1024, units_.size());
  MqttLink::Events linkEvents;
  linkEvents.up = [this] { LinkUp(); };
  linkEvents.down = [this] { LinkDown(); };
  linkEvents.delivered = [this](int mid) { Delivered(mid); };
  linkEvents.say = [](const std::string& line) { Say(line); };
  link_ = std::make_unique<MqttLink>(loop_, config_.mqtt, std::move(password), onlineTopic_,
                                     std::move(linkEvents));
  // Each module's acknowledged point goes down every kSaveRound, a slice of the modules per
  // tick: a thousand state files written at once would hold up the replies behind them.
  saveTick_.OnDue = [this] {
    const std::size_t slice = (units_.size() + kSaveSlices - 1) / kSaveSlices;
    for (std::size_t n = 0; n < slice && !units_.empty(); ++n) {
      units_[saveCursor_].journal->SaveState();
      saveCursor_ = (saveCursor_ + 1) % units_.size();
    }
    saveTick_.After(kSaveRound / kSaveSlices);
  };
  stopDeadline_.OnDue = [this] {
    // Out of time: `offline` goes without its acknowledgement, ahead of the DISCONNECT.
    if (!offlineSent_ && link_->Up()) link_->Publish(onlineTopic_, "offline", 1, true);
    offlineSent_ = true;
    link_->Disconnect();
    loop_.Quit();
  };
}

Collector::~Collector() = default;

int Collector::Run() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signalFd_ = signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC);
  signals_.OnEvents = [this](std::uint32_t) {
    signalfd_siginfo info{};
    while (read(signalFd_, &info, sizeof info) == sizeof info) {
    }
    BeginStop();
  };
  loop_.Watch(signalFd_, EPOLLIN, signals_);
  GroupSync sync(config_.stateFolder);

  for (std::size_t i = 0; i < units_.size(); ++i) {
    const Module& module = *units_[i].module;
    const TMonitorSettings& s = module.Config().settings;
    Say(Text(TextId::kCollectorPolling,
             {module.Name(), s.IPAddress + ":" + std::to_string(s.PortNo),
              std::to_string(module.LocalPort())}));
  }
  // Spread over the first second, so that a thousand requests do not leave at one instant
  // and their replies do not queue behind each other.
  for (std::size_t i = 0; i < units_.size(); ++i) {
    auto start = std::make_unique<EventLoop::Deadline>(loop_);
    Module* module = units_[i].module.get();
    start->OnDue = [module] { module->Start(); };
    start->After(std::chrono::milliseconds(1000 * i / units_.size()));
    starts_.push_back(std::move(start));
  }
  link_->Start();
  saveTick_.After(kSaveRound / kSaveSlices);
  loop_.Run();

  std::uint64_t left = 0;
  for (Unit& unit : units_) {
    left += unit.journal->PendingCount();
    unit.journal->Close();
  }
  Say(Text(TextId::kCollectorStopping, {std::to_string(left)}));
  loop_.Unwatch(signalFd_);
  close(signalFd_);
  return 0;
}

void Collector::Taken(std::size_t index, const ReadingTime& time, const Reading& reading,
                      const std::optional<std::string>& csvFault) {
  Unit& unit = units_[index];
  const std::string& name = unit.module->Name();
  if (csvFault && !unit.csvFailing) {
    Say(Text(TextId::kCollectorCannotWriteCsv, {name, *csvFault}));
  } else if (!csvFault && unit.csvFailing) {
    Say(Text(TextId::kCollectorCsvWritable, {name, unit.module->CsvPath()}));
  }
  unit.csvFailing = csvFault.has_value();
  unit.module->ReplyTaken(ModuleState::kOk, {});

  Journal& journal = *unit.journal;
  const std::uint64_t seq = journal.TakeSeq();
  const std::string payload = ValuesPayload(seq, time, reading);
  const std::string fault = journal.Append(seq, payload);
  if (!fault.empty() && !unit.journalFailing) {
    Say(Text(TextId::kCollectorCannotWriteJournal, {name, journal.JournalPath(), fault}));
  } else if (fault.empty() && unit.journalFailing) {
    Say(Text(TextId::kCollectorJournalWritable, {name, journal.JournalPath()}));
  }
  unit.journalFailing = !fault.empty();
  HoldLimit();
  Ready(index);
  Pump();
}

void Collector::HoldLimit() {
  for (const std::size_t index : limit_->Hold(journals_)) {
    Unit& unit = units_[index];
    Say(Text(TextId::kCollectorQueueLimit,
             {unit.module->Name(), std::to_string(unit.journal->Dropped())}));
    if (unit.state != ModuleState::kUnknown) PublishStatus(unit);
  }
}

void Collector::StateChanged(std::size_t index, ModuleState state, const std::string& text) {
  Unit& unit = units_[index];
  Say(state == ModuleState::kOk
          ? Text(TextId::kCollectorAnswering, {unit.module->Name()})
          : Text(TextId::kCollectorModuleStatus, {unit.module->Name(), text}));
  unit.state = state;
  unit.text = text;
  PublishStatus(unit);
}

void Collector::PublishStatus(Unit& unit) {
  unit.status =
      StatusPayload(StateName(unit.state), unit.text, clock_.Now(), unit.journal->Dropped());
  if (link_ && link_->Up()) link_->Publish(unit.statusTopic, unit.status, 1, true);
}

void Collector::Ready(std::size_t index) {
  Unit& unit = units_[index];
  if (unit.queued) return;
  unit.queued = true;
  ready_.push_back(index);
}

void Collector::Pump() {
  if (!link_->Up()) return;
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
      const int mid = link_->Publish(unit.valuesTopic, payload, config_.mqtt.qos, false);
      if (mid < 0) return Ready(index);
      inflight_[mid] = {index, entry->seq};
      unit.journal->MarkSent();
    }
    if (unit.journal->NextToSend()) Ready(index);
  }
}

void Collector::LinkUp() {
  inflight_.clear();
  link_->Publish(onlineTopic_, "online", 1, true);
  for (std::size_t i = 0; i < units_.size(); ++i) {
    Unit& unit = units_[i];
    unit.journal->ResendAll();
    if (!unit.status.empty()) link_->Publish(unit.statusTopic, unit.status, 1, true);
    if (unit.journal->PendingCount() > 0) Ready(i);
  }
  Pump();
}

void Collector::LinkDown() {
  inflight_.clear();
  if (stopping_) loop_.Quit();
}

void Collector::Delivered(int mid) {
  if (mid == offlineMid_ && offlineMid_ >= 0) return Finish();
  const auto found = inflight_.find(mid);
  if (found == inflight_.end()) return;
  const Sent sent = found->second;
  inflight_.erase(found);
  Unit& unit = units_[sent.unit];
  unit.journal->Acknowledge(sent.seq);
  limit_->Relieve(journals_);
  Pump();
  CheckStopped();
}

void Collector::BeginStop() {
  if (stopping_) return;
  stopping_ = true;
  starts_.clear();
  for (Unit& unit : units_) unit.module->StopPolling();
  stopDeadline_.After(kStopWait);
  CheckStopped();
}

void Collector::CheckStopped() {
  if (!stopping_ || offlineSent_) return;
  if (!link_->Up()) return Finish();
  for (const Unit& unit : units_) {
    if (unit.journal->PendingCount() > 0 && unit.journal->NextToSend()) return;
  }
  if (!inflight_.empty()) return;
  offlineSent_ = true;
  offlineMid_ = link_->Publish(onlineTopic_, "offline", 1, true);
  if (offlineMid_ < 0) Finish();
}

void Collector::Finish() {
  // Called from the library's callbacks too, where the client must not be destroyed.
  stopDeadline_.After(std::chrono::milliseconds(0));
}

}  // namespace telvaro::collector
