#include "tests/win32/Pump.h"

namespace win32_testing {

bool PumpUntil(TApplication& application, const std::function<bool()>& done, milliseconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  for (;;) {
    application.ProcessMessages();
    if (done()) return true;
    const auto left = std::chrono::ceil<milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
  }
}

void PumpFor(TApplication& application, milliseconds span) {
  PumpUntil(
      application, [] { return false; }, span);
}

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

}  // namespace win32_testing
