#pragma once

// One [Module NAME] section at work: the core's poll cycle on a socket, its fixed schedule and
// its reply timer, its counts, its CSV log, and its state (ok, timeout, error) as the
// desktop's status line words it.

#include <cstdint>
#include <functional>
#include <string>

#include "collector/Config.h"
#include "collector/EventLoop.h"
#include "collector/ModuleLog.h"
#include "collector/PollSchedule.h"
#include "core/PollCycle.h"
#include "runtime/UdpEndpoint.h"

namespace telvaro::collector {

enum class ModuleState { kUnknown, kOk, kTimeout, kError };
const char* StateName(ModuleState state);

// What a reported status makes of the module's state; nullopt when it changes nothing (a
// stray datagram, the clearing before a reply is checked).
std::optional<ModuleState> StateOf(const Status& status);

class Module final : private IStatusSink, private ILineLog {
 public:
  struct Events {
    ModuleLog::Taken OnTaken;
    std::function<void(ModuleState state, const std::string& text)> OnStateChanged;
    // A platform error on the poll path (a send that cannot be made), worded.
    std::function<void(const std::string& text)> OnFailed;
    // Stopped, and the last reply has come or timed out: nothing more will come from it.
    std::function<void()> OnSettled;
  };

  // Throws ESockError when the socket cannot be opened.
  Module(EventLoop& loop, const ModuleConfig& config, const std::string& logFolder,
         IReadingClock& clock, Events events);
  ~Module() override;

  // The first poll at `first`, then one every interval after it.
  void Start(EventLoop::Clock::time_point first);
  // No poll after this one; a reply still awaited is taken and logged.
  void StopPolling();
  bool Awaiting() const { return reply_.Enabled(); }
  const std::string& Name() const { return config_.name; }
  std::uint16_t LocalPort() const { return endpoint_.LocalPort(); }
  const ModuleConfig& Config() const { return config_; }
  std::string CsvPath() const { return log_.FilePath(); }
  const PollCounts& Counts() const { return poller_.Counts(); }

 private:
  void SetStatus(const Status& status) override;
  // A good reply: the module answers, then the reading goes to its log.
  void AppendLine(const Reading& reading) override;
  void SetState(ModuleState state, const std::string& text);
  void Guarded(const std::function<void()>& step);
  void MaybeSettled();

  EventLoop& loop_;
  ModuleConfig config_;
  Events events_;
  ModuleLog log_;
  LoopSchedule schedule_;
  LoopTimer reply_;
  UdpEndpoint endpoint_;
  PollCycle cycle_;
  Poller poller_;
  EventLoop::Watcher watcher_;
  ModuleState state_ = ModuleState::kUnknown;
  std::string text_;
  bool stopped_ = false;
};

}  // namespace telvaro::collector
