#include "qt/TTimer.h"

namespace {

// Well below QTimer's int range, so a long interval is waited for in pieces.
constexpr std::chrono::milliseconds kMaxChunk = std::chrono::hours(1);

}  // namespace

TTimer::TTimer(QObject* parent) : TTimer(parent, kMaxChunk) {}

TTimer::TTimer(QObject* parent, std::chrono::milliseconds maxChunk)
    : QObject(parent), TimerRules(std::min(maxChunk, kMaxChunk)), timer_(this) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { Elapsed(); });
}

bool TTimer::Arm(std::chrono::milliseconds wait) {
  timer_.start(wait);
  // A thread without an event dispatcher leaves the QTimer without a timer id.
  return timer_.isActive() && timer_.timerId() > 0;
}

void TTimer::Disarm() {
  timer_.stop();
}
