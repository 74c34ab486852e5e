#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

#include "runtime/Timer.h"

// The timer's rules (present's TimerRules) waiting on a single-shot QTimer.
class TTimer final : public QObject, public telvaro::TimerRules {
  Q_OBJECT
 public:
  explicit TTimer(QObject* parent = nullptr);
  // Test hook: waits in pieces of at most maxChunk instead of the default hour.
  TTimer(QObject* parent, std::chrono::milliseconds maxChunk);

 private:
  bool Arm(std::chrono::milliseconds wait) override;
  void Disarm() override;

  QTimer timer_;
};
