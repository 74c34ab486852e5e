#include "WaitUntil.h"

#include <algorithm>
#include <thread>

namespace telvaro::testing_support {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               const std::function<void()>& step) {
  constexpr std::chrono::milliseconds kNap{10};
  return WaitUntil(done, limit, [&](std::chrono::milliseconds left) {
    if (step) {
      step();
    } else {
      std::this_thread::sleep_for(std::min(kNap, left));
    }
  });
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               const std::function<void(std::chrono::milliseconds left)>& step) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    step(left);
  }
  return true;
}

}  // namespace telvaro::testing_support
