#pragma once

// The original class library's timer, apart from how a front end waits: same-value writes
// never restart a countdown, a different value cancels it and starts a fresh one, and
// intervals up to 2^32-1 ms neither wrap nor fire early, waited for in pieces.

#include <chrono>
#include <cstdint>
#include <functional>

#include "core/Interfaces.h"

namespace telvaro {

class TimerRules : public ITimer {
 public:
  using Clock = std::chrono::steady_clock;

  void SetInterval(std::uint32_t milliseconds) override;
  std::uint32_t Interval() const override { return interval_; }
  // Throws ETimerError when the system refuses a timer.
  void SetEnabled(bool enabled) override;
  bool Enabled() const override { return enabled_; }

  // The timer's event; runs in the thread's event loop.
  std::function<void()> OnTimer;

  // The front end's wait, armed by Arm, has ended.
  void Elapsed();

 protected:
  // maxWait: the longest single wait the system's timer takes.
  explicit TimerRules(std::chrono::milliseconds maxWait,
                      std::function<Clock::time_point()> now = Clock::now);
  ~TimerRules() override = default;

  // Waits once for `wait`, then calls Elapsed; replaces a wait already armed. False when
  // the system refuses a timer.
  virtual bool Arm(std::chrono::milliseconds wait) = 0;
  virtual void Disarm() = 0;

 private:
  void Restart();
  bool Rearm();

  std::chrono::milliseconds maxWait_;
  std::function<Clock::time_point()> now_;
  std::uint32_t interval_ = 1000;
  bool enabled_ = false;
  Clock::time_point deadline_{};
};

}  // namespace telvaro
