#include "qt/TTimer.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Well below QTimer's int range, so a long interval is waited for in pieces.
constexpr std::chrono::milliseconds kMaxChunk = std::chrono::hours(1);

}  // namespace

TTimer::TTimer(QObject* parent) : TTimer(parent, kMaxChunk) {}

TTimer::TTimer(QObject* parent, std::chrono::milliseconds maxChunk)
    : QObject(parent),
      timer_(this),
      maxChunk_(std::clamp(maxChunk, std::chrono::milliseconds(1), kMaxChunk)) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &TTimer::Expired);
}

void TTimer::SetInterval(std::uint32_t milliseconds) {
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  Restart();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Restart();
}

void TTimer::Restart() {
  timer_.stop();
  if (!enabled_ || interval_ == 0) return;
  deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval_);
  if (!Rearm()) throw std::runtime_error("タイマーを取得できません");
}

bool TTimer::Rearm() {
  using std::chrono::milliseconds;
  const auto left = deadline_ - std::chrono::steady_clock::now();
  // Rounded up: a piece that ends a little early only costs one more piece.
  const milliseconds chunk =
      std::clamp(std::chrono::ceil<milliseconds>(left), milliseconds(0), maxChunk_);
  timer_.start(chunk);
  // A thread without an event dispatcher leaves the QTimer without a timer id.
  return timer_.isActive() && timer_.timerId() > 0;
}

void TTimer::Expired() {
  if (!enabled_ || interval_ == 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < deadline_) {
    // The dispatcher that just delivered this timeout takes the next piece as well.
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
