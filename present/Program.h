#pragma once

// The running program, apart from its windows: it owns the settings, the CSV log, the
// values history and the poll cycle for the whole run, does what the main window's
// creation and close do, and hears every event that a front end passes on. A front end
// makes it when its main window is created and shows what it is told.

#include <functional>
#include <optional>
#include <string>

#include "core/CsvLog.h"
#include "core/FileLayer.h"
#include "core/PollCycle.h"
#include "core/Settings.h"
#include "core/ValuesHistory.h"
#include "present/ErrorDisplay.h"
#include "runtime/UdpEndpoint.h"

namespace telvaro {

class ValuesPresenter;

// The main window as the program drives it.
class IMainWindow {
 public:
  virtual ~IMainWindow() = default;
  // Only a text that differs from the shown one is passed on.
  virtual void ShowStatusText(const std::string& text) = 0;
  virtual void ShowRunningIndicator(bool visible) = 0;
  virtual void EnableRun(bool enabled) = 0;
  virtual void EnableStop(bool enabled) = 0;
};

// What the program takes from outside; tests put fakes here.
struct ProgramOptions {
  std::string iniPath = IniPath();
  IClock* clock = nullptr;  // the system's when null
  FileLayer* files = nullptr;
};

class Program final : private IStatusSink {
 public:
  // The timers and the endpoint belong to the main window; errors go to `errors`.
  Program(ProgramOptions options, ITimer& intervalTimer, ITimer& replyTimer, UdpEndpoint& endpoint,
          IMainWindow& window, ErrorDisplay& errors);
  ~Program() override;

  // Loads the settings and fixes the log's name, after the caption has been set.
  void FormCreate();
  // Saves the settings; a failure shows in the error box before this returns.
  void FormClose();

  // The main window's buttons, timers and endpoint; an error raised in any of them goes
  // to the error display.
  void Run();
  void Stop();
  void IntervalTick();
  void ReplyTimeout();
  void NMUDP1DataReceived(const Datagram& datagram);
  void NMUDP1InvalidHost();
  void NMUDP1BufferInvalid();

  const TMonitorSettings& Settings() const { return settings_; }
  // The settings dialog's OK: applies from the next request.
  void SetSettings(const TMonitorSettings& settings) { settings_ = settings; }

  const std::string& StatusText() const { return status_; }
  // A text for the status line; one it already shows is not passed on again.
  void SetStatusText(const std::string& text);
  // Hears every new status text after the main window.
  void SetStatusListener(std::function<void(const std::string&)> listener);
  // The values window's presenter hears every line the history keeps and every new status
  // text from now on; null ends that before the presenter goes.
  void FeedValues(ValuesPresenter* presenter);

  const std::string& LogFileName() const;
  ValuesHistory& History() { return history_; }
  const PollCycle& Cycle() const { return *cycle_; }

 private:
  void SetStatus(const Status& status) override;
  void ShowRunning(bool running);

  ProgramOptions options_;
  ITimer& intervalTimer_;
  ITimer& replyTimer_;
  UdpEndpoint& endpoint_;
  IMainWindow& window_;
  ErrorDisplay& errors_;
  std::string status_;
  std::function<void(const std::string&)> statusListener_;
  TMonitorSettings settings_;
  ValuesHistory history_;
  std::optional<CsvLog> log_;
  std::optional<PollCycle> cycle_;
};

}  // namespace telvaro
