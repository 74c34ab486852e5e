#include "runtime/Timer.h"

#include <algorithm>

#include "runtime/Errors.h"

namespace telvaro {

TimerRules::TimerRules(std::chrono::milliseconds maxWait, std::function<Clock::time_point()> now)
    : maxWait_(std::max(maxWait, std::chrono::milliseconds(1))), now_(std::move(now)) {}

void TimerRules::SetInterval(std::uint32_t milliseconds) {
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  Restart();
}

void TimerRules::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Restart();
}

void TimerRules::Restart() {
  Disarm();
  if (!enabled_ || interval_ == 0) return;
  deadline_ = now_() + std::chrono::milliseconds(interval_);
  if (!Rearm()) throw ETimerError();
}

bool TimerRules::Rearm() {
  using std::chrono::milliseconds;
  // Rounded up: a piece that ends a little early only costs one more piece.
  const milliseconds left = std::chrono::ceil<milliseconds>(deadline_ - now_());
  return Arm(std::clamp(left, milliseconds(0), maxWait_));
}

void TimerRules::Elapsed() {
  if (!enabled_ || interval_ == 0) return;
  const Clock::time_point now = now_();
  if (now < deadline_) {
    Rearm();
    return;
  }
  // Periodic from the deadline, but a stalled loop gets one tick, not a burst.
  const std::chrono::milliseconds interval(interval_);
  deadline_ += interval;
  if (deadline_ <= now) deadline_ = now + interval;
  Rearm();
  // Armed first: the handler may change Interval or Enabled, which re-arms or stops it.
  if (OnTimer) OnTimer();
}

}  // namespace telvaro
