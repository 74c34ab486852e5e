#pragma once

// The collector's one thread: epoll for the sockets, a deadline table for the timers, and
// the timers with the original timer's rules on top of it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>

#include "runtime/Timer.h"

namespace telvaro::collector {

class EventLoop {
 public:
  using Clock = std::chrono::steady_clock;

  // Told of the events of one descriptor.
  class Watcher {
   public:
    std::function<void(std::uint32_t events)> OnEvents;
  };

  // A one-shot wait; a deadline set again replaces the one before.
  class Deadline {
   public:
    explicit Deadline(EventLoop& loop) : loop_(loop) {}
    ~Deadline() { Cancel(); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    void At(Clock::time_point when);
    void After(std::chrono::milliseconds wait) { At(Clock::now() + wait); }
    void Cancel();
    std::function<void()> OnDue;

   private:
    friend class EventLoop;
    EventLoop& loop_;
    bool armed_ = false;
    std::multimap<Clock::time_point, Deadline*>::iterator at_;
  };

  // Each throws std::runtime_error, worded, when the system refuses.
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // EPOLLIN and EPOLLOUT, level-triggered.
  void Watch(int fd, std::uint32_t events, Watcher& watcher);
  void Change(int fd, std::uint32_t events);
  // No event of `fd` is told from now on, not even one already waiting in this turn.
  void Unwatch(int fd) noexcept;

  // Runs until Quit; throws when waiting itself fails.
  void Run();
  void Quit() { quit_ = true; }

  // Runs once a turn, before the loop waits: work gathered over a turn is done once.
  std::function<void()> BeforeWait;

 private:
  struct Watched {
    Watcher* watcher;
    std::uint32_t generation;
  };

  int epoll_ = -1;
  bool quit_ = false;
  std::uint32_t generation_ = 0;
  std::unordered_map<int, Watched> watched_;
  std::multimap<Clock::time_point, Deadline*> deadlines_;
};

// TTimer's rules on the loop's deadlines.
class LoopTimer final : public TimerRules {
 public:
  explicit LoopTimer(EventLoop& loop);

 protected:
  bool Arm(std::chrono::milliseconds wait) override;
  void Disarm() override { deadline_.Cancel(); }

 private:
  EventLoop::Deadline deadline_;
};

}  // namespace telvaro::collector
