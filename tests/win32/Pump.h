#pragma once

// Runs the thread's message loop for a test, as the program's loop would.

#include <chrono>
#include <functional>

#include "win32/TApplication.h"

namespace win32_testing {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Dispatches messages until `done` holds or `limit` has passed; true when it held.
bool PumpUntil(TApplication& application, const std::function<bool()>& done, milliseconds limit);
void PumpFor(TApplication& application, milliseconds span);
milliseconds Since(Clock::time_point start);

}  // namespace win32_testing
