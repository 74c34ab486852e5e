#include "collector/PollSchedule.h"

namespace telvaro::collector {

PollCounts& PollCounts::operator+=(const PollCounts& other) {
  due += other.due;
  sent += other.sent;
  missed += other.missed;
  replies += other.replies;
  lines += other.lines;
  errors += other.errors;
  timeouts += other.timeouts;
  late += other.late;
  strays += other.strays;
  return *this;
}

PollSchedule::PollSchedule(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

PollSchedule::Clock::time_point PollSchedule::DueTime(std::uint64_t index) const {
  return first_ + std::chrono::milliseconds(interval_) * index;
}

void PollSchedule::StartAt(Clock::time_point first) {
  enabled_ = true;
  first_ = first;
  next_ = 0;
  Arm(first_);
}

void PollSchedule::SetInterval(std::uint32_t milliseconds) {
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  if (!enabled_) return;
  enabled_ = false;
  SetEnabled(true);
}

void PollSchedule::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Disarm();
  if (!enabled_ || interval_ == 0) return;
  first_ = now_() + std::chrono::milliseconds(interval_);
  next_ = 0;
  Arm(first_);
}

void PollSchedule::Elapsed() {
  if (!enabled_ || (interval_ == 0 && next_ > 0)) return;
  const Clock::time_point now = now_();
  if (now < DueTime(next_)) {
    Arm(DueTime(next_));
    return;
  }
  std::uint64_t reached = next_;
  if (interval_ != 0) {
    reached = static_cast<std::uint64_t>((now - first_) / std::chrono::milliseconds(interval_));
  }
  const std::uint64_t passed = reached - next_;
  next_ = reached + 1;
  // Armed first: the handler may stop the schedule.
  if (interval_ != 0) Arm(DueTime(next_));
  if (OnDue) OnDue(passed);
}

LoopSchedule::LoopSchedule(EventLoop& loop) : deadline_(loop) {
  deadline_.OnDue = [this] { Elapsed(); };
}

Poller::Poller(PollCycle& cycle, const ITimer& replyTimer, std::function<void()> readWaiting)
    : cycle_(cycle), replyTimer_(replyTimer), readWaiting_(std::move(readWaiting)) {}

void Poller::Due(std::uint64_t passed) {
  counts_.due += passed + 1;
  counts_.missed += passed;
  if (replyTimer_.Enabled() && readWaiting_) readWaiting_();
  if (replyTimer_.Enabled()) {
    ++counts_.missed;
    return;
  }
  cycle_.IntervalTick();
  ++counts_.sent;
}

void Poller::Arrived(const Datagram& datagram) {
  switch (cycle_.DatagramArrived(datagram)) {
    case Arrival::kGood:
      ++counts_.replies;
      ++counts_.lines;
      break;
    case Arrival::kBad:
      ++counts_.replies;
      ++counts_.errors;
      break;
    case Arrival::kLate:
      ++counts_.late;
      break;
    case Arrival::kStray:
      ++counts_.strays;
      break;
  }
}

void Poller::TimedOut() {
  if (readWaiting_) readWaiting_();
  if (!replyTimer_.Enabled()) return;
  cycle_.ReplyTimeout();
  ++counts_.timeouts;
}

}  // namespace telvaro::collector
