#pragma once

// The whole service: every module polled on the one loop, each good reply journalled and
// published in order per module, delivery counted at the broker's acknowledgement, the
// queue held to its limit, and an orderly stop on SIGTERM or SIGINT.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "collector/Config.h"
#include "collector/Delivery.h"
#include "collector/EventLoop.h"
#include "collector/Journal.h"
#include "collector/Module.h"
#include "collector/MqttLink.h"
#include "collector/Store.h"

namespace telvaro::collector {

// Standard error, one line per change of state, each with the program's prefix.
void Say(const std::string& line);

class Collector {
 public:
  static constexpr std::chrono::seconds kStopWait{5};

  Collector(const CollectorConfig& config, std::string password, IReadingClock& clock);
  ~Collector();

  // Runs until SIGTERM or SIGINT; the exit code. Throws std::runtime_error (worded) when a
  // module, the state folder or the log folder cannot be set up.
  int Run();

 private:
  struct Unit {
    std::unique_ptr<Module> module;
  };

  // What the store's thread has done since the last time.
  void StoreNews();
  void StateChanged(std::size_t unit, ModuleState state, const std::string& text);
  // Every module's counts, summed: one line at the stop.
  void SayCounts() const;
  void LinkUp();
  void LinkDown();
  void Delivered(int mid);
  void BeginStop();
  void CheckStopped();
  void Finish();

  CollectorConfig config_;
  IReadingClock& clock_;
  EventLoop loop_;
  std::unique_ptr<Store> store_;
  std::vector<Unit> units_;
  std::unique_ptr<MqttLink> link_;
  std::unique_ptr<Delivery> delivery_;
  std::string onlineTopic_;
  EventLoop::Watcher signals_;
  int signalFd_ = -1;
  EventLoop::Watcher storeNews_;
  std::vector<StoreOutcome> news_;
  EventLoop::Deadline stopDeadline_;
  bool stopping_ = false, offlineSent_ = false;
  int offlineMid_ = -1;
};

}  // namespace telvaro::collector
