#include "collector/Collector.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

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
    : config_(config), clock_(clock), stopDeadline_(loop_) {
  std::vector<std::string> names;
  for (const ModuleConfig& module : config_.modules) names.push_back(module.name);
  store_ = std::make_unique<Store>(config_.stateFolder, config_.logFolder, names,
                                   static_cast<std::uint64_t>(config_.mqtt.queueLimitMB) << 20);
  onlineTopic_ = config_.mqtt.topicPrefix + "/collector/" + config_.mqtt.clientId;
  units_.resize(config_.modules.size());
  for (std::size_t i = 0; i < units_.size(); ++i) {
    const ModuleConfig& module = config_.modules[i];
    Unit& unit = units_[i];
    Module::Events events;
    events.OnTaken = [this, i](const ReadingTime& time, const Reading& reading,
                               const std::string& csvPath) {
      store_->Take(i, time, reading, csvPath);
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
  MqttLink::Events linkEvents;
  linkEvents.up = [this] { LinkUp(); };
  linkEvents.down = [this] { LinkDown(); };
  linkEvents.delivered = [this](int mid) { Delivered(mid); };
  linkEvents.say = [](const std::string& line) { Say(line); };
  link_ = std::make_unique<MqttLink>(loop_, config_.mqtt, std::move(password), onlineTopic_,
                                     std::move(linkEvents));
  delivery_ = std::make_unique<Delivery>(config_.mqtt, names, *link_, *store_, clock_);
  for (std::size_t i = 0; i < units_.size(); ++i) {
    delivery_->Restore(i, store_->Backlog(i), store_->Dropped(i));
  }
  storeNews_.OnEvents = [this](std::uint32_t) { StoreNews(); };
  // Once a turn: what the turn's replies and acknowledgements made ready goes together.
  loop_.BeforeWait = [this] { delivery_->Pump(); };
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
  for (const std::string& line : store_->TakeStartLines()) Say(line);
  store_->Start();
  loop_.Watch(store_->Fd(), EPOLLIN, storeNews_);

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
  loop_.Run();

  // What was delivered meanwhile goes down with the rest, as an orderly stop.
  delivery_->Pump();
  loop_.Unwatch(store_->Fd());
  StoreNews();
  const std::uint64_t left = delivery_->PendingCount() + store_->Stop();
  SayCounts();
  Say(Text(TextId::kCollectorStopping, {std::to_string(left)}));
  loop_.Unwatch(signalFd_);
  close(signalFd_);
  return 0;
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
      case StoreOutcome::Kind::kSay:
        Say(news.payload);
        break;
    }
  }
  news_.clear();
  CheckStopped();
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
