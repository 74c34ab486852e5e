#include <signal.h>

#include <atomic>

#include "StopSignals.h"

namespace plcsim {

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnStopSignal(int) {
  stopRequested = true;
}

}  // namespace

bool InstallStopHandlers() {
  // No SA_RESTART: a signal also ends the server's wait at once.
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

bool StopRequested() {
  return stopRequested;
}

}  // namespace plcsim
