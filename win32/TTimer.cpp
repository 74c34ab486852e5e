#include "win32/TTimer.h"

namespace {

constexpr UINT_PTR kTimerId = 1;
// The longest wait SetTimer takes; the rules wait for longer intervals in pieces.
constexpr std::chrono::milliseconds kLongestWait{USER_TIMER_MAXIMUM};

}  // namespace

TTimer::TTimer() : TimerRules(kLongestWait) {
  window_.OnMessage = [this](UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_TIMER && wParam == kTimerId) {
      // SetTimer repeats: the rules arm each wait afresh, so this one is done.
      ::KillTimer(window_.Handle(), kTimerId);
      Elapsed();
    }
  };
}

TTimer::~TTimer() {
  ::KillTimer(window_.Handle(), kTimerId);
}

bool TTimer::Arm(std::chrono::milliseconds wait) {
  return ::SetTimer(window_.Handle(), kTimerId, static_cast<UINT>(wait.count()), nullptr) != 0;
}

void TTimer::Disarm() {
  ::KillTimer(window_.Handle(), kTimerId);
}
