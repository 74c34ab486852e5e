#pragma once

// The whole service: every module polled on the one loop, each good reply journalled and
// published in order per module, delivery counted at the broker's acknowledgement, the
// queue held to its limit, an orderly stop on SIGTERM or SIGINT and a reload on SIGHUP.
// A reload goes on polling: unchanged modules keep their Module, a changed or removed one
// stops after its last reply, and only a new [MQTT] moves the connection.
// systemd hears of it through sd_notify: ready, reloading, stopping, the watchdog and a
// one-line status.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "collector/Config.h"
#include "collector/Delivery.h"
#include "collector/EventLoop.h"
#include "collector/Housekeeping.h"
#include "collector/Journal.h"
#include "collector/Module.h"
#include "collector/MqttLink.h"
#include "collector/Store.h"

namespace telvaro::collector {

// Standard error, one line per change of state, each with the program's prefix.
void Say(const std::string& line);

// The exit codes, as the unit's RestartPreventExitStatus= knows them.
inline constexpr int kExitStopped = 0;
inline constexpr int kExitStartFault = 1;  // may heal: started again
inline constexpr int kExitConfig = 2;      // the command line or the config: never again
inline constexpr int kExitFolders = 3;     // the state or log folder: never again

class Collector {
 public:
  static constexpr std::chrono::seconds kStopWait{5};
  // The housekeeping's sweeps after the one at the start.
  static constexpr std::chrono::minutes kSweepPeriod{10};

  // `configPath` is read again at each SIGHUP.
  Collector(const CollectorConfig& config, std::string password, IReadingClock& clock,
            std::string configPath);
  ~Collector();

  // The housekeeping's period instead of kSweepPeriod, for a test clock.
  void SetSweepPeriod(std::chrono::milliseconds period) { sweepPeriod_ = period; }

  // Runs until SIGTERM or SIGINT; the exit code. Throws std::runtime_error (worded) when a
  // module, the state folder or the log folder cannot be set up (FolderError for those).
  int Run();

 private:
  // At the store's and delivery's index for the module; no module while it is not configured.
  struct Unit {
    std::unique_ptr<Module> module;
    // False once the module is replaced or removed: its last reply tells no state.
    std::shared_ptr<bool> current;
  };
  // A module that polls no more and waits for its last reply.
  struct Leaving {
    std::unique_ptr<Module> module;
    std::size_t index;
  };
  enum class Draining { kNo, kStop, kReload };

  // The store, the modules and delivery for the config as it is now.
  // `retiring`: modules no longer configured whose journals are still to deliver.
  void Build(const std::vector<std::string>& retiring = {});
  void MakeModule(std::size_t index, const ModuleConfig& config);
  void StartStore();
  // Each from now, spread over a second; the polling line for those `said`.
  void StartModules(const std::vector<std::size_t>& indices, const std::vector<std::string>& said);
  void Leave(std::size_t index);
  // Leaving modules whose last reply is in: gone, and retired when no longer configured.
  void Settle();
  // A reload that keeps the store: the modules' changes at once, the link's once quiet.
  void ApplyReload(const CollectorConfig& next);
  void Switch();
  // Takes down what Build made, once delivery is drained.
  void TakeDown();
  void StartHousekeeping();
  // What the store's thread has done since the last time.
  void StoreNews();
  void StateChanged(std::size_t unit, ModuleState state, const std::string& text);
  // Every module's counts, summed: one line at the stop.
  void SayCounts() const;
  void LinkUp();
  void LinkDown();
  void MakeLink();
  void Delivered(int mid);
  void Signalled(int signal);
  void BeginDrain(Draining why);
  void CheckDrained();
  void Reload();
  void Reloaded();
  void Finish();
  void Notify(const std::string& what) const;
  std::string Summary() const;

  CollectorConfig config_;
  std::string password_;
  IReadingClock& clock_;
  std::string configPath_;
  EventLoop loop_;
  std::unique_ptr<Housekeeping> housekeeping_;
  std::mutex housekeepingMutex_;  // the store's thread tells it of files
  std::chrono::milliseconds sweepPeriod_ = kSweepPeriod;
  std::unique_ptr<Store> store_;
  std::vector<Unit> units_;
  std::vector<Leaving> leaving_;
  std::vector<ModuleState> states_;
  PollCounts retired_;  // of the modules a reload took down
  std::unique_ptr<MqttLink> link_;
  std::unique_ptr<Delivery> delivery_;
  std::string onlineTopic_;
  EventLoop::Watcher signals_;
  int signalFd_ = -1;
  EventLoop::Watcher storeNews_;
  std::vector<StoreOutcome> news_;
  EventLoop::Deadline stopDeadline_, reloadNow_, watchdog_, settle_, switchNow_, switchDeadline_,
      catchUp_;
  // A new [MQTT] waits for what is in flight on the old connection.
  bool switching_ = false;
  bool withdrawOld_ = false;  // the old broker or prefix is left: its statuses go
  std::chrono::microseconds watchdogPeriod_{0};
  Draining draining_ = Draining::kNo;
  bool offlineSent_ = false, stoppedSent_ = false;
  // At a stop: the store was asked, and has told, that every reading taken is journalled.
  bool catchUpAsked_ = false, caughtUp_ = false;
  int offlineMid_ = -1;
  // A reload waiting for the drain: the config it brings and its password.
  std::unique_ptr<CollectorConfig> next_;
  std::string nextPassword_;
};

}  // namespace telvaro::collector
