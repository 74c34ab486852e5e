#include <windows.h>

#include <atomic>

#include "StopSignals.h"

namespace plcsim {

namespace {

std::atomic<bool> stopRequested{false};

// Runs in a thread of its own; the server sees the flag within one wait.
BOOL WINAPI OnConsoleEvent(DWORD) {
  stopRequested = true;
  return TRUE;
}

}  // namespace

bool InstallStopHandlers() {
  return ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != FALSE;
}

bool StopRequested() {
  return stopRequested;
}

}  // namespace plcsim
