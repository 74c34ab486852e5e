#include "collector/Collector.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "collector/Password.h"
#include "collector/Payload.h"
#include "runtime/Errors.h"
#include "runtime/Texts.h"

namespace telvaro::collector {

void Say(const std::string& line) {
  const std::string text = Text(TextId::kCollectorLine, {line}) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

namespace {

std::string PresenceTopic(const MqttConfig& mqtt) {
  return mqtt.topicPrefix + "/collector/" + mqtt.clientId;
}

std::string StatusTopicOf(const MqttConfig& mqtt, const std::string& module) {
  return mqtt.topicPrefix + "/" + module + "/status";
}

}  // namespace

Collector::Collector(const CollectorConfig& config, std::string password, IReadingClock& clock,
                     std::string configPath)
    : config_(config),
      password_(std::move(password)),
      clock_(clock),
      configPath_(std::move(configPath)),
      stopDeadline_(loop_),
      reloadNow_(loop_),
      watchdog_(loop_),
      settle_(loop_),
      switchNow_(loop_),
      switchDeadline_(loop_),
      catchUp_(loop_) {
  MakeLink();
  Build();
  storeNews_.OnEvents = [this](std::uint32_t) { StoreNews(); };
  // Once a turn: what the turn's replies and acknowledgements made ready goes together.
  loop_.BeforeWait = [this] { delivery_->Pump(); };
  stopDeadline_.OnDue = [this] {
    if (draining_ == Draining::kReload) return Reloaded();
    // Out of time: `stopped` and `offline` go without their acknowledgement, ahead of the
    // DISCONNECT.
    if (!offlineSent_ && link_->Up()) {
      if (!stoppedSent_) delivery_->PublishStopped();
      link_->Publish(onlineTopic_, "offline", 1, true);
    }
    offlineSent_ = true;
    link_->Disconnect();
    loop_.Quit();
  };
  reloadNow_.OnDue = [this] { Reloaded(); };
  settle_.OnDue = [this] { Settle(); };
  // A stop waits for the replies still awaited and for the store to journal what they and
  // the readings before them gave: only then is delivery's queue the whole of it.
  catchUp_.OnDue = [this] {
    const auto awaiting = [](const Module* m) { return m && m->Awaiting(); };
    bool waiting = std::any_of(units_.begin(), units_.end(),
                               [&](const Unit& u) { return awaiting(u.module.get()); });
    for (const Leaving& leaving : leaving_) waiting = waiting || awaiting(leaving.module.get());
    if (waiting) return catchUp_.After(std::chrono::milliseconds(20));
    catchUpAsked_ = true;
    store_->CatchUp();
  };
  switchNow_.OnDue = [this] { Switch(); };
  switchDeadline_.OnDue = [this] { Switch(); };
  watchdog_.OnDue = [this] {
    // From the loop itself: a loop that is stuck sends nothing, and systemd restarts it.
    Notify("WATCHDOG=1\nSTATUS=" + Summary());
    watchdog_.After(std::chrono::duration_cast<std::chrono::milliseconds>(watchdogPeriod_));
  };
}

Collector::~Collector() = default;

void Collector::MakeLink() {
  onlineTopic_ = PresenceTopic(config_.mqtt);
  MqttLink::Events linkEvents;
  linkEvents.up = [this] { LinkUp(); };
  linkEvents.down = [this] { LinkDown(); };
  linkEvents.delivered = [this](int mid) { Delivered(mid); };
  linkEvents.say = [](const std::string& line) { Say(line); };
  link_ = std::make_unique<MqttLink>(loop_, config_.mqtt, password_, onlineTopic_,
                                     std::move(linkEvents));
}

void Collector::Build(const std::vector<std::string>& retiring) {
  std::vector<std::string> names;
  for (const ModuleConfig& module : config_.modules) names.push_back(module.name);
  names.insert(names.end(), retiring.begin(), retiring.end());
  store_ = std::make_unique<Store>(config_.stateFolder, config_.logFolder, names,
                                   static_cast<std::uint64_t>(config_.mqtt.queueLimitMB) << 20);
  // From the store's thread, while a reload may make the housekeeping anew.
  store_->OnCsvStarted([this](const std::string& module, const std::string& path) {
    const std::lock_guard<std::mutex> lock(housekeepingMutex_);
    if (housekeeping_) housekeeping_->InUse(module, path);
  });
  units_.clear();
  leaving_.clear();
  units_.resize(names.size());
  states_.assign(names.size(), ModuleState::kUnknown);
  delivery_ = std::make_unique<Delivery>(config_.mqtt, names, *link_, *store_, clock_);
  for (std::size_t i = 0; i < config_.modules.size(); ++i) MakeModule(i, config_.modules[i]);
  for (std::size_t i = 0; i < names.size(); ++i) {
    delivery_->Restore(i, store_->Backlog(i), store_->Dropped(i));
  }
  // Polled no more: their backlogs go out, then their statuses.
  for (std::size_t i = config_.modules.size(); i < names.size(); ++i) store_->Retire(i);
}

void Collector::MakeModule(std::size_t index, const ModuleConfig& config) {
  if (units_.size() <= index) {
    units_.resize(index + 1);
    states_.resize(index + 1, ModuleState::kUnknown);
  }
  states_[index] = ModuleState::kUnknown;
  const auto current = std::make_shared<bool>(true);
  Module::Events events;
  events.OnTaken = [this, index](const ReadingTime& time, const Reading& reading,
                                 const std::string& csvPath) {
    store_->Take(index, time, reading, csvPath);
  };
  events.OnStateChanged = [this, index, current](ModuleState state, const std::string& text) {
    if (*current) StateChanged(index, state, text);
  };
  events.OnFailed = [this, index, current](const std::string& text) {
    if (*current) StateChanged(index, ModuleState::kError, text);
  };
  // Never from within the module's own handler, which the module's end would cut short.
  events.OnSettled = [this] { settle_.After(std::chrono::milliseconds(0)); };
  try {
    units_[index].module =
        std::make_unique<Module>(loop_, config, config_.logFolder, clock_, events);
  } catch (const ESockError& fault) {
    throw std::runtime_error(Text(TextId::kCollectorCannotOpenSocket, {config.name, fault.what()}));
  }
  units_[index].current = current;
}

void Collector::StartStore() {
  for (const std::string& line : store_->TakeStartLines()) Say(line);
  store_->Start();
  loop_.Watch(store_->Fd(), EPOLLIN, storeNews_);
}

void Collector::StartModules(const std::vector<std::size_t>& indices,
                             const std::vector<std::string>& said) {
  for (const std::size_t index : indices) {
    const Module& module = *units_[index].module;
    if (std::find(said.begin(), said.end(), module.Name()) == said.end()) continue;
    const TMonitorSettings& s = module.Config().settings;
    Say(Text(TextId::kCollectorPolling,
             {module.Name(), s.IPAddress + ":" + std::to_string(s.PortNo),
              std::to_string(module.LocalPort())}));
  }
  // Spread over the first second, so that a thousand requests do not leave at one instant
  // and their replies do not queue behind each other.
  const EventLoop::Clock::time_point begin = EventLoop::Clock::now();
  for (std::size_t k = 0; k < indices.size(); ++k) {
    units_[indices[k]].module->Start(begin + std::chrono::milliseconds(1000 * k / indices.size()));
  }
}

void Collector::Leave(std::size_t index) {
  Unit& unit = units_[index];
  if (!unit.module) return;
  *unit.current = false;
  unit.current.reset();
  unit.module->StopPolling();
  leaving_.push_back({std::move(unit.module), index});
  states_[index] = ModuleState::kUnknown;
  settle_.After(std::chrono::milliseconds(0));
}

void Collector::Settle() {
  for (auto at = leaving_.begin(); at != leaving_.end();) {
    if (at->module->Awaiting()) {
      ++at;
      continue;
    }
    retired_ += at->module->Counts();
    const std::size_t index = at->index;
    at = leaving_.erase(at);
    const bool another = std::any_of(leaving_.begin(), leaving_.end(),
                                     [index](const Leaving& l) { return l.index == index; });
    if (!units_[index].module && !another) store_->Retire(index);
  }
}

void Collector::StartHousekeeping() {
  if (!config_.housekeeping.Any()) return;
  auto made = std::make_unique<Housekeeping>(config_.logFolder, config_.housekeeping,
                                             [](const std::string& line) { Say(line); });
  {
    const std::lock_guard<std::mutex> lock(housekeepingMutex_);
    housekeeping_ = std::move(made);
  }
  housekeeping_->Start([this] { return clock_.Now().local; }, sweepPeriod_);
}

int Collector::Run() {
  sigset_t handled;
  sigemptyset(&handled);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&handled, signal);
  sigprocmask(SIG_BLOCK, &handled, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signalFd_ = signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC);
  signals_.OnEvents = [this](std::uint32_t) {
    signalfd_siginfo info{};
    while (read(signalFd_, &info, sizeof info) == sizeof info) {
      Signalled(static_cast<int>(info.ssi_signo));
    }
  };
  loop_.Watch(signalFd_, EPOLLIN, signals_);
  std::vector<std::string> all;
  std::vector<std::size_t> indices;
  for (const ModuleConfig& module : config_.modules) {
    indices.push_back(all.size());
    all.push_back(module.name);
  }
  StartStore();
  StartModules(indices, all);
  StartHousekeeping();
  link_->Start();
  Notify("READY=1\nSTATUS=" + Summary());
  std::uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
    watchdogPeriod_ = std::chrono::microseconds(usec / 2);
    watchdog_.After(std::chrono::duration_cast<std::chrono::milliseconds>(watchdogPeriod_));
  }
  loop_.Run();

  // What was delivered meanwhile goes down with the rest, as an orderly stop.
  delivery_->Pump();
  loop_.Unwatch(store_->Fd());
  StoreNews();
  const std::uint64_t left = delivery_->PendingCount() + store_->Stop();
  SayCounts();
  Say(Text(TextId::kCollectorStopping, {std::to_string(left)}));
  housekeeping_.reset();
  loop_.Unwatch(signalFd_);
  close(signalFd_);
  return kExitStopped;
}

void Collector::Signalled(int signal) {
  if (signal == SIGHUP) return Reload();
  BeginDrain(Draining::kStop);
}

void Collector::StoreNews() {
  store_->Collect(news_);
  for (StoreOutcome& news : news_) {
    switch (news.kind) {
      case StoreOutcome::Kind::kJournalled:
        delivery_->Journalled(news.module, news.seq, news.at, std::move(news.payload));
        break;
      case StoreOutcome::Kind::kReadBack:
        delivery_->ReadBack(news.module, news.seq, news.good, std::move(news.payload));
        break;
      case StoreOutcome::Kind::kDropped:
        delivery_->Dropped(news.module, news.seq, news.dropped);
        break;
      case StoreOutcome::Kind::kRetired: {
        // Back in the config meanwhile: it goes on where it was.
        const std::size_t index = news.module;
        const bool back = units_[index].module ||
                          std::any_of(leaving_.begin(), leaving_.end(),
                                      [index](const Leaving& l) { return l.index == index; });
        if (!back) delivery_->Retire(index);
        break;
      }
      case StoreOutcome::Kind::kCaughtUp:
        caughtUp_ = catchUpAsked_;
        break;
      case StoreOutcome::Kind::kSay:
        Say(news.payload);
        break;
    }
  }
  news_.clear();
  CheckDrained();
}

void Collector::SayCounts() const {
  PollCounts total = retired_;
  for (const Unit& unit : units_) {
    if (unit.module) total += unit.module->Counts();
  }
  for (const Leaving& leaving : leaving_) total += leaving.module->Counts();
  const auto n = [](std::uint64_t count) { return std::to_string(count); };
  Say(Text(TextId::kCollectorPollCounts,
           {n(total.due), n(total.sent), n(total.missed), n(total.replies), n(total.lines),
            n(total.errors), n(total.timeouts), n(total.late), n(total.strays)}));
}

void Collector::StateChanged(std::size_t index, ModuleState state, const std::string& text) {
  const std::string& name = units_[index].module->Name();
  Say(state == ModuleState::kOk ? Text(TextId::kCollectorAnswering, {name})
                                : Text(TextId::kCollectorModuleStatus, {name, text}));
  states_[index] = state;
  delivery_->SetState(index, state, text);
  Notify("STATUS=" + Summary());
}

std::string Collector::Summary() const {
  std::size_t ok = 0, timeout = 0, error = 0;
  const auto modules = static_cast<std::size_t>(std::count_if(
      units_.begin(), units_.end(), [](const Unit& u) { return u.module != nullptr; }));
  for (const ModuleState state : states_) {
    ok += state == ModuleState::kOk;
    timeout += state == ModuleState::kTimeout;
    error += state == ModuleState::kError;
  }
  const auto n = [](std::size_t count) { return std::to_string(count); };
  return Text(TextId::kCollectorSummary, {n(modules), n(ok), n(timeout), n(error),
                                          n(delivery_ ? delivery_->PendingCount() : 0)});
}

void Collector::Notify(const std::string& what) const {
  // Nothing at all without NOTIFY_SOCKET, as when run from a shell.
  sd_notify(0, what.c_str());
}

void Collector::LinkUp() {
  link_->Publish(onlineTopic_, "online", 1, true);
  delivery_->LinkUp();
}

void Collector::LinkDown() {
  delivery_->LinkDown();
  if (draining_ == Draining::kStop) loop_.Quit();
  CheckDrained();
}

void Collector::Delivered(int mid) {
  if (mid == offlineMid_ && offlineMid_ >= 0) return Finish();
  if (delivery_->Delivered(mid)) CheckDrained();
}

void Collector::BeginDrain(Draining why) {
  if (draining_ != Draining::kNo) return;
  draining_ = why;
  if (why == Draining::kStop) Notify("STOPPING=1");
  if (switching_) {
    // The stop goes on the connection there is.
    switching_ = false;
    switchNow_.Cancel();
    switchDeadline_.Cancel();
    delivery_->Hold(false);
  }
  for (Unit& unit : units_) {
    if (unit.module) unit.module->StopPolling();
  }
  if (why == Draining::kStop) catchUp_.After(std::chrono::milliseconds(0));
  stopDeadline_.After(kStopWait);
  CheckDrained();
}

void Collector::CheckDrained() {
  // Nothing in flight on the old connection: nothing is sent twice over the new one.
  if (switching_ && (!link_->Up() || delivery_->Quiet())) {
    switchNow_.After(std::chrono::milliseconds(0));
  }
  if (draining_ == Draining::kReload) {
    // Nothing in flight: nothing is sent twice when the next delivery starts from the journal.
    if (!link_->Up() || delivery_->Idle()) reloadNow_.After(std::chrono::milliseconds(0));
    return;
  }
  if (draining_ != Draining::kStop || offlineSent_) return;
  if (!link_->Up()) return Finish();
  if (!caughtUp_ || !delivery_->Idle()) return;
  stoppedSent_ = true;
  delivery_->PublishStopped();
  offlineSent_ = true;
  offlineMid_ = link_->Publish(onlineTopic_, "offline", 1, true);
  if (offlineMid_ < 0) Finish();
}

void Collector::Reload() {
  if (draining_ != Draining::kNo || switching_) return;
  Notify("RELOADING=1");
  Say(Text(TextId::kCollectorReloading, {configPath_}));
  ConfigResult result = LoadConfig(configPath_);
  for (const std::string& warning : result.warnings) Say(warning);
  for (const std::string& error : result.errors) Say(error);
  if (!result.Good()) {
    Say(Text(TextId::kCollectorReloadRefused));
    Notify("READY=1\nSTATUS=" + Summary());
    return;
  }
  nextPassword_ = ReadPassword(result.config.mqtt.passwordFile);
  const CollectorConfig& next = result.config;
  // Other folders or another limit make another store: polling waits while it changes.
  if (next.stateFolder != config_.stateFolder || next.logFolder != config_.logFolder ||
      next.mqtt.queueLimitMB != config_.mqtt.queueLimitMB) {
    next_ = std::make_unique<CollectorConfig>(std::move(result.config));
    BeginDrain(Draining::kReload);
    return;
  }
  ApplyReload(next);
}

void Collector::ApplyReload(const CollectorConfig& next) {
  const CollectorConfig old = config_;
  std::map<std::string, std::size_t> running;
  for (std::size_t i = 0; i < units_.size(); ++i) {
    if (units_[i].module) running[units_[i].module->Name()] = i;
  }
  std::set<std::string> wanted;
  for (const ModuleConfig& m : next.modules) wanted.insert(m.name);
  std::vector<std::string> removed, said;
  std::vector<std::size_t> started;
  std::size_t added = 0, changed = 0, same = 0;
  for (const auto& [name, index] : running) {
    if (wanted.count(name) == 0) {
      removed.push_back(name);
      Leave(index);
    }
  }
  config_ = next;
  for (const ModuleConfig& m : config_.modules) {
    const auto was = running.find(m.name);
    std::size_t index = 0;
    if (was == running.end()) {
      ++added;
      index = store_->Add(m.name);
      delivery_->Add(index, m.name);
    } else if (!(units_[was->second].module->Config().settings == m.settings)) {
      // A new Module on the same unit: its seq and its backlog go on.
      ++changed;
      index = was->second;
      Leave(index);
    } else {
      ++same;
      continue;
    }
    try {
      MakeModule(index, m);
      started.push_back(index);
      said.push_back(m.name);
    } catch (const std::runtime_error& fault) {
      Say(fault.what());
    }
  }
  const bool housekeepingChanged = old.housekeeping.keepDays != next.housekeeping.keepDays ||
                                   old.housekeeping.gzip != next.housekeeping.gzip;
  if (housekeepingChanged) {
    {
      const std::lock_guard<std::mutex> lock(housekeepingMutex_);
      housekeeping_.reset();
    }
    StartHousekeeping();
    store_->AnnounceCsv();
  }
  StartModules(started, said);
  for (const std::string& name : removed) Say(Text(TextId::kCollectorModuleRemoved, {name}));
  const auto n = [](std::size_t count) { return std::to_string(count); };
  Say(Text(TextId::kCollectorReloaded, {n(added), n(removed.size()), n(changed), n(same)}));
  if (!(old.mqtt == next.mqtt) || password_ != nextPassword_) {
    // Another broker or prefix: what the old one keeps of us would lie for ever.
    withdrawOld_ = old.mqtt.host != next.mqtt.host || old.mqtt.port != next.mqtt.port ||
                   old.mqtt.topicPrefix != next.mqtt.topicPrefix;
    switching_ = true;
    delivery_->Hold(true);
    switchDeadline_.After(kStopWait);
    CheckDrained();
  }
  Notify("READY=1\nSTATUS=" + Summary());
}

void Collector::Switch() {
  if (!switching_) return;
  switching_ = false;
  switchNow_.Cancel();
  switchDeadline_.Cancel();
  if (link_->Up()) {
    if (withdrawOld_) delivery_->WithdrawStatuses();
    if (withdrawOld_ || onlineTopic_ != PresenceTopic(config_.mqtt)) {
      link_->Publish(onlineTopic_, "", 1, true);
    }
  }
  link_->Disconnect();
  password_ = nextPassword_;
  MakeLink();
  delivery_->Rebind(config_.mqtt, *link_);
  link_->Start();
}

void Collector::TakeDown() {
  delivery_->Pump();
  loop_.Unwatch(store_->Fd());
  StoreNews();
  for (const Unit& unit : units_) {
    if (unit.module) retired_ += unit.module->Counts();
  }
  for (const Leaving& leaving : leaving_) retired_ += leaving.module->Counts();
  leaving_.clear();
  units_.clear();
  delivery_.reset();
  // What is not yet acknowledged stays in the journal, where the next store finds it.
  store_->Stop();
  store_.reset();
}

void Collector::Reloaded() {
  if (!next_) return;
  // Taking down hears the store's last news: no drain to check any more.
  draining_ = Draining::kNo;
  stopDeadline_.Cancel();
  reloadNow_.Cancel();
  const CollectorConfig old = config_;
  const CollectorConfig& next = *next_;
  std::map<std::string, const ModuleConfig*> before, after;
  for (const ModuleConfig& m : old.modules) before[m.name] = &m;
  for (const ModuleConfig& m : next.modules) after[m.name] = &m;
  std::vector<std::string> removed, started;
  std::size_t added = 0, changed = 0, same = 0;
  for (const auto& [name, module] : before) {
    if (!after.count(name)) removed.push_back(name);
  }
  for (const auto& [name, module] : after) {
    const auto was = before.find(name);
    if (was == before.end()) {
      ++added;
      started.push_back(name);
    } else if (!(was->second->settings == module->settings)) {
      ++changed;
      started.push_back(name);
    } else {
      ++same;
    }
  }
  const bool mqttChanged = !(old.mqtt == next.mqtt) || password_ != nextPassword_;
  const bool prefixMoved = old.mqtt.topicPrefix != next.mqtt.topicPrefix;
  // Their journals go on in the next store, to be delivered before their statuses go.
  std::vector<std::string> retiring;
  for (const std::string& name : delivery_->Retiring()) {
    if (!after.count(name)) retiring.push_back(name);
  }
  for (const std::string& name : removed) {
    if (std::find(retiring.begin(), retiring.end(), name) == retiring.end()) {
      retiring.push_back(name);
    }
  }

  TakeDown();
  // The broker forgets what no longer is: a status left retained would say `ok` for ever.
  if (link_->Up()) {
    for (const ModuleConfig& m : old.modules) {
      if (prefixMoved) link_->Publish(StatusTopicOf(old.mqtt, m.name), "", 1, true);
    }
    if (mqttChanged && PresenceTopic(old.mqtt) != PresenceTopic(next.mqtt)) {
      link_->Publish(onlineTopic_, "", 1, true);
    }
  }
  const bool housekeepingChanged = old.logFolder != next.logFolder ||
                                   old.housekeeping.keepDays != next.housekeeping.keepDays ||
                                   old.housekeeping.gzip != next.housekeeping.gzip;
  if (housekeepingChanged) {
    const std::lock_guard<std::mutex> lock(housekeepingMutex_);
    housekeeping_.reset();
  }
  config_ = next;
  next_.reset();
  if (mqttChanged) {
    link_->Disconnect();
    password_ = nextPassword_;
    MakeLink();
  }
  Build(retiring);
  StartStore();
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < config_.modules.size(); ++i) indices.push_back(i);
  StartModules(indices, started);
  if (housekeepingChanged) StartHousekeeping();
  for (const std::string& name : removed) Say(Text(TextId::kCollectorModuleRemoved, {name}));
  const auto n = [](std::size_t count) { return std::to_string(count); };
  Say(Text(TextId::kCollectorReloaded, {n(added), n(removed.size()), n(changed), n(same)}));
  if (mqttChanged) {
    link_->Start();
  } else if (link_->Up()) {
    delivery_->LinkUp();
  }
  Notify("READY=1\nSTATUS=" + Summary());
}

void Collector::Finish() {
  // Called from the library's callbacks too, where the client must not be destroyed.
  stopDeadline_.After(std::chrono::milliseconds(0));
}

}  // namespace telvaro::collector
