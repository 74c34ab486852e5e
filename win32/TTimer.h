#pragma once

// The timer: SetTimer on a window of the main thread, with the shared timer rules.

#include "runtime/Timer.h"
#include "win32/MessageWindow.h"

class TTimer final : public telvaro::TimerRules {
 public:
  TTimer();
  ~TTimer() override;

 protected:
  bool Arm(std::chrono::milliseconds wait) override;
  void Disarm() override;

 private:
  MessageWindow window_;
};
