#pragma once

// A module's polls at fixed times, and the count of everything they did and did not do.
// The desktop's timer restarts its period when the loop is late; a plant's historian wants
// each module's reading on the second's schedule, and a number for every reading it lacks.

#include <chrono>
#include <cstdint>
#include <functional>

#include "collector/EventLoop.h"
#include "core/PollCycle.h"

namespace telvaro::collector {

// Per module, from its start; summed over modules at the stop.
struct PollCounts {
  std::uint64_t due = 0;       // polls that came due
  std::uint64_t sent = 0;      // requests sent
  std::uint64_t missed = 0;    // due and not sent: passed while the loop was late, or a reply
                               // still awaited
  std::uint64_t replies = 0;   // awaited replies taken, good or bad
  std::uint64_t lines = 0;     // good replies handed to the log
  std::uint64_t errors = 0;    // awaited replies that failed their check
  std::uint64_t timeouts = 0;  // requests whose reply did not come in time
  std::uint64_t late = 0;      // from the module while no reply was awaited
  std::uint64_t strays = 0;    // from another sender
  PollCounts& operator+=(const PollCounts& other);
  bool operator==(const PollCounts&) const = default;
};

// The interval timer of the collector's poll cycle: the first poll at StartAt's time, then
// one at each whole interval after it, whenever the loop gets there. Polls the loop passed
// over entirely are told as `passed`, never sent in a burst.
class PollSchedule : public ITimer {
 public:
  using Clock = std::chrono::steady_clock;

  // Enabled, with its first poll at `first`; Interval 0 polls once.
  void StartAt(Clock::time_point first);

  // A different interval restarts the schedule one interval from now, as does enabling it;
  // the same value changes nothing.
  void SetInterval(std::uint32_t milliseconds) override;
  std::uint32_t Interval() const override { return interval_; }
  void SetEnabled(bool enabled) override;
  bool Enabled() const override { return enabled_; }

  // The armed wait has ended, at its time or later.
  void Elapsed();

  // The poll reached, after `passed` others that came due while the loop was elsewhere.
  std::function<void(std::uint64_t passed)> OnDue;

 protected:
  explicit PollSchedule(std::function<Clock::time_point()> now = Clock::now);
  ~PollSchedule() override = default;
  virtual void Arm(Clock::time_point at) = 0;
  virtual void Disarm() = 0;

 private:
  Clock::time_point DueTime(std::uint64_t index) const;

  std::function<Clock::time_point()> now_;
  std::uint32_t interval_ = 1000;
  bool enabled_ = false;
  Clock::time_point first_{};
  std::uint64_t next_ = 0;  // the index of the next poll: due at first_ + next_ × interval
};

class LoopSchedule final : public PollSchedule {
 public:
  explicit LoopSchedule(EventLoop& loop);

 protected:
  void Arm(Clock::time_point at) override { deadline_.At(at); }
  void Disarm() override { deadline_.Cancel(); }

 private:
  EventLoop::Deadline deadline_;
};

// The poll cycle driven by its schedule, each step counted. A poll that comes due while the
// previous reply is still awaited is missed: the protocol cannot tell two replies apart.
class Poller {
 public:
  // `readWaiting` reads what already waits in the socket: a reply there came in time, though
  // the loop may not have read it yet when more sockets were ready than one wait hands over.
  Poller(PollCycle& cycle, const ITimer& replyTimer, std::function<void()> readWaiting);

  // The schedule's poll, after `passed` others.
  void Due(std::uint64_t passed);
  void Arrived(const Datagram& datagram);
  // The reply timer's end.
  void TimedOut();

  const PollCounts& Counts() const { return counts_; }

 private:
  PollCycle& cycle_;
  const ITimer& replyTimer_;
  std::function<void()> readWaiting_;
  PollCounts counts_;
};

}  // namespace telvaro::collector
