#pragma once

#include <chrono>
#include <functional>

namespace telvaro::testing_support {

// Runs step() (which pumps events, or just sleeps a little) until done() holds or
// the limit passes. True when done() held.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               const std::function<void()>& step = {});
// The same with a step told how long is left, for a loop that waits for its next event.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               const std::function<void(std::chrono::milliseconds left)>& step);

}  // namespace telvaro::testing_support
