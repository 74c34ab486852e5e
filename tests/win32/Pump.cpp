#include "tests/win32/Pump.h"

#include "tests/support/WaitUntil.h"

namespace win32_testing {

bool PumpUntil(TApplication& application, const std::function<bool()>& done, milliseconds limit) {
  application.ProcessMessages();
  return telvaro::testing_support::WaitUntil(done, limit, [&](milliseconds left) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    application.ProcessMessages();
  });
}

void PumpFor(TApplication& application, milliseconds span) {
  PumpUntil(
      application, [] { return false; }, span);
}

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

}  // namespace win32_testing
