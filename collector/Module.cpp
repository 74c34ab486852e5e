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
      log_(logFolder + "/" + config.name, clock, events_.taken),
      interval_(loop),
      reply_(loop),
      cycle_(config_.settings, interval_, reply_, endpoint_, *this, log_) {
  interval_.OnTimer = [this] { Guarded([this] { cycle_.IntervalTick(); }); };
  // A reply already waiting in the socket came in time; the loop may just not have read it
  // yet when more sockets were ready than one wait hands over.
  reply_.OnTimer = [this] {
    endpoint_.ReadPending();
    if (reply_.Enabled()) cycle_.ReplyTimeout();
  };
  endpoint_.OnDataReceived = [this](const Datagram& datagram) { cycle_.DatagramArrived(datagram); };
  watcher_.OnEvents = [this](std::uint32_t) { endpoint_.ReadPending(); };
  loop_.Watch(static_cast<int>(endpoint_.Socket()), EPOLLIN, watcher_);
}

Module::~Module() {
  loop_.Unwatch(static_cast<int>(endpoint_.Socket()));
}

void Module::Start() {
  Guarded([this] { cycle_.Run(); });
}

void Module::StopPolling() {
  cycle_.Stop();
}

void Module::Guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (const EShownError& error) {
    if (events_.failed) events_.failed(error.what());
  }
}

void Module::SetStatus(const Status& status) {
  const std::optional<ModuleState> state = StateOf(status);
  if (!state) return;
  ReplyTaken(*state, StatusText(status));
}

void Module::ReplyTaken(ModuleState state, const std::string& text) {
  if (state == state_ && text == text_) return;
  state_ = state;
  text_ = text;
  if (events_.stateChanged) events_.stateChanged(state, text);
}

}  // namespace telvaro::collector
