#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>

#include "core/Interfaces.h"

// A single-threaded timer with the original class library's semantics (see
// telvaro::ITimer): same-value writes never restart a countdown, intervals up
// to 2^32-1 ms neither wrap nor fire early.
class TTimer final : public QObject, public telvaro::ITimer {
  Q_OBJECT
 public:
  explicit TTimer(QObject* parent = nullptr);
  // Test hook: waits in pieces of at most maxChunk instead of the default hour.
  TTimer(QObject* parent, std::chrono::milliseconds maxChunk);

  void SetInterval(std::uint32_t milliseconds) override;
  std::uint32_t Interval() const override { return interval_; }
  void SetEnabled(bool enabled) override;
  bool Enabled() const override { return enabled_; }

  // The timer's event; runs in the thread's event loop.
  std::function<void()> OnTimer;

 private:
  void Restart();
  bool Rearm();
  void Expired();

  QTimer timer_;
  std::chrono::milliseconds maxChunk_;
  std::uint32_t interval_ = 1000;
  bool enabled_ = false;
  std::chrono::steady_clock::time_point deadline_{};
};
