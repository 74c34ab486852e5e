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

namespace telvaro::collector {

// Standard error, one line per change of state, each with the program's prefix.
void Say(const std::string& line);

class GroupSync;

class Collector {
 public:
  static constexpr std::chrono::seconds kStopWait{5};
  // How often each module's acknowledged point is written down, and in how many ticks.
  static constexpr std::chrono::milliseconds kSaveRound{5000};
  static constexpr int kSaveSlices = 100;

  Collector(const CollectorConfig& config, std::string password, IReadingClock& clock);
  ~Collector();

  // Runs until SIGTERM or SIGINT; the exit code. Throws std::runtime_error (worded) when a
  // module, the state folder or the log folder cannot be set up.
  int Run();

 private:
  struct Unit {
    std::unique_ptr<Journal> journal;
    std::unique_ptr<Module> module;
    bool csvFailing = false;
  };

  void Taken(std::size_t unit, const ReadingTime& time, const Reading& reading,
             const std::optional<std::string>& csvFault);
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
  std::vector<Unit> units_;
  std::unique_ptr<MqttLink> link_;
  std::unique_ptr<Delivery> delivery_;
  std::string onlineTopic_;
  EventLoop::Watcher signals_;
  int signalFd_ = -1;
  EventLoop::Deadline saveTick_, stopDeadline_;
  std::size_t saveCursor_ = 0;
  GroupSync* sync_ = nullptr;  // while running
  bool stopping_ = false, offlineSent_ = false;
  int offlineMid_ = -1;
};

}  // namespace telvaro::collector
