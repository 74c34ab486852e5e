#include "collector/Collector.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "collector/GroupSync.h"
#include "collector/Payload.h"
#include "runtime/Errors.h"
#include "runtime/Texts.h"

namespace telvaro::collector {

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
    throw std::runtime_error(
        Text(TextId::kCollectorCannotUseState,
             {config_.stateFolder, error ? error.message() : Text(TextId::kCollectorNotAFolder)}));
  }
  onlineTopic_ = config_.mqtt.topicPrefix + "/collector/" + config_.mqtt.clientId;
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
    fs::create_directories(config_.logFolder + "/" + module.name, error);
    Module::Events events;
    events.OnTaken = [this, i](const ReadingTime& time, const Reading& reading,
                             const std::optional<std::string>& fault) {
      Taken(i, time, reading, fault);
    };
    events.OnStateChanged = [this, i](ModuleState state, const std::string& text) {
      StateChanged(i, state, text);
    };
    events.OnFailed = [this, i](const std::string& text) {
      StateChanged(i, ModuleState::kError, text);
    };
    try {
      unit.module = std::make_unique<Module>(loop_, module, config_.logFolder, clock_, events);
    } catch (const ESockError& fault) {
      throw std::runtime_error(
          Text(TextId::kCollectorCannotOpenSocket, {module.name, fault.what()}));
    }
  }
  // The journals' new states, with their reserved seqs, on the disk before any seq is used.
  SyncFolder(config_.stateFolder, true);
  MqttLink::Events linkEvents;
  linkEvents.up = [this] { LinkUp(); };
  linkEvents.down = [this] { LinkDown(); };
  linkEvents.delivered = [this](int mid) { Delivered(mid); };
  linkEvents.say = [](const std::string& line) { Say(line); };
  link_ = std::make_unique<MqttLink>(loop_, config_.mqtt, std::move(password), onlineTopic_,
                                     std::move(linkEvents));
  std::vector<Delivery::Module> modules;
  for (const Unit& unit : units_) modules.push_back({unit.module->Name(), unit.journal.get()});
  delivery_ = std::make_unique<Delivery>(config_.mqtt, modules, *link_, clock_,
                                         [](const std::string& line) { Say(line); });
  delivery_->written = [this] {
    if (sync_) sync_->Touch();
  };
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
  sync_ = &sync;

  for (std::size_t i = 0; i < units_.size(); ++i) {
    const Module& module = *units_[i].module;
    const TMonitorSettings& s = module.Config().settings;
    Say(Text(TextId::kCollectorPolling,
             {module.Name(), s.IPAddress + ":" + std::to_string(s.PortNo),
              std::to_string(module.LocalPort())}));
  }
  // Spread over the first second, so that a thousand requests do not leave at one instant
  // and their replies do not queue behind each other.
  const EventLoop::Clock::time_point begin = EventLoop::Clock::now();
  for (std::size_t i = 0; i < units_.size(); ++i) {
    units_[i].module->Start(begin + std::chrono::milliseconds(1000 * i / units_.size()));
  }
  link_->Start();
  saveTick_.After(kSaveRound / kSaveSlices);
  loop_.Run();

  std::uint64_t left = 0;
  for (Unit& unit : units_) {
    left += unit.journal->PendingCount();
    unit.journal->Close();
  }
  sync_ = nullptr;
  SayCounts();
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

  delivery_->Take(index, time, reading);
}

void Collector::SayCounts() const {
  PollCounts total;
  for (const Unit& unit : units_) total += unit.module->Counts();
  const auto n = [](std::uint64_t count) { return std::to_string(count); };
  Say(Text(TextId::kCollectorPollCounts,
           {n(total.due), n(total.sent), n(total.missed), n(total.replies), n(total.lines),
            n(total.errors), n(total.timeouts), n(total.late), n(total.strays)}));
}

void Collector::StateChanged(std::size_t index, ModuleState state, const std::string& text) {
  const std::string& name = units_[index].module->Name();
  Say(state == ModuleState::kOk ? Text(TextId::kCollectorAnswering, {name})
                                : Text(TextId::kCollectorModuleStatus, {name, text}));
  delivery_->SetState(index, state, text);
}

void Collector::LinkUp() {
  link_->Publish(onlineTopic_, "online", 1, true);
  delivery_->LinkUp();
}

void Collector::LinkDown() {
  delivery_->LinkDown();
  if (stopping_) loop_.Quit();
}

void Collector::Delivered(int mid) {
  if (mid == offlineMid_ && offlineMid_ >= 0) return Finish();
  if (delivery_->Delivered(mid)) CheckStopped();
}

void Collector::BeginStop() {
  if (stopping_) return;
  stopping_ = true;
  for (Unit& unit : units_) unit.module->StopPolling();
  stopDeadline_.After(kStopWait);
  CheckStopped();
}

void Collector::CheckStopped() {
  if (!stopping_ || offlineSent_) return;
  if (!link_->Up()) return Finish();
  if (!delivery_->Idle()) return;
  offlineSent_ = true;
  offlineMid_ = link_->Publish(onlineTopic_, "offline", 1, true);
  if (offlineMid_ < 0) Finish();
}

void Collector::Finish() {
  // Called from the library's callbacks too, where the client must not be destroyed.
  stopDeadline_.After(std::chrono::milliseconds(0));
}

}  // namespace telvaro::collector
