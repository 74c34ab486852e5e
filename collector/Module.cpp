#include "collector/Module.h"

#include <sys/epoll.h>

#include "runtime/Errors.h"
#include "runtime/Texts.h"

namespace telvaro::collector {

const char* StateName(ModuleState state) {
  switch (state) {
    case ModuleState::kOk:
      return "ok";
    case ModuleState::kTimeout:
      return "timeout";
    case ModuleState::kError:
    case ModuleState::kUnknown:
      break;
  }
  return "error";
}

std::optional<ModuleState> StateOf(const Status& status) {
  switch (status.kind) {
    case StatusKind::kClear:
    case StatusKind::kUnexpected:
      return std::nullopt;
    case StatusKind::kTimeout:
      return ModuleState::kTimeout;
    case StatusKind::kTooShort:
    case StatusKind::kLengthUnmatch:
    case StatusKind::kErrorEndCode:
    case StatusKind::kInvalidHost:
    case StatusKind::kBufferInvalid:
      break;
  }
  return ModuleState::kError;
}

Module::Module(EventLoop& loop, const ModuleConfig& config, const std::string& logFolder,
               IReadingClock& clock, Events events)
    : loop_(loop),
      config_(config),
      events_(std::move(events)),
      log_(logFolder + "/" + config.name, clock, events_.OnTaken),
      schedule_(loop),
      reply_(loop),
      cycle_(config_.settings, schedule_, reply_, endpoint_, *this, *this),
      poller_(cycle_, reply_, [this] { endpoint_.ReadPending(); }) {
  // Set before the first request, which sets it again and would otherwise restart it.
  schedule_.SetInterval(IntervalMilliseconds(config_.settings));
  schedule_.OnDue = [this](std::uint64_t passed) { Guarded([&] { poller_.Due(passed); }); };
  reply_.OnTimer = [this] {
    poller_.TimedOut();
    MaybeSettled();
  };
  endpoint_.OnDataReceived = [this](const Datagram& datagram) {
    poller_.Arrived(datagram);
    MaybeSettled();
  };
  watcher_.OnEvents = [this](std::uint32_t) { endpoint_.ReadPending(); };
  loop_.Watch(static_cast<int>(endpoint_.Socket()), EPOLLIN, watcher_);
}

Module::~Module() {
  loop_.Unwatch(static_cast<int>(endpoint_.Socket()));
}

void Module::Start(EventLoop::Clock::time_point first) {
  schedule_.StartAt(first);
}

void Module::StopPolling() {
  cycle_.Stop();
  stopped_ = true;
}

void Module::MaybeSettled() {
  if (stopped_ && !reply_.Enabled() && events_.OnSettled) events_.OnSettled();
}

void Module::Guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (const EShownError& error) {
    if (events_.OnFailed) events_.OnFailed(error.what());
  }
}

void Module::SetStatus(const Status& status) {
  const std::optional<ModuleState> state = StateOf(status);
  if (state) SetState(*state, StatusText(status));
}

void Module::AppendLine(const Reading& reading) {
  SetState(ModuleState::kOk, {});
  log_.AppendLine(reading);
}

void Module::SetState(ModuleState state, const std::string& text) {
  if (state == state_ && text == text_) return;
  state_ = state;
  text_ = text;
  if (events_.OnStateChanged) events_.OnStateChanged(state, text);
}

}  // namespace telvaro::collector
