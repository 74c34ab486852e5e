// A module's poll cycle on the collector's loop, with many modules at once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "collector/Module.h"
#include "tests/support/LoopbackModule.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace telvaro::collector {
namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;

// More modules than one wait of the loop hands over, all answered before the loop runs and
// all past their timeout by then: a reply that waits in its socket when its timeout comes
// due arrived in time, and is taken.
TEST(Module, AReplyWaitingWhenItsTimeoutComesDueIsTaken) {
  constexpr int kModules = 400;
  testing_support::LoopbackModule peer({1, -2, 3});
  ASSERT_TRUE(peer.Ok());
  TempDir dir;
  SystemReadingClock clock;
  EventLoop loop;
  int timeouts = 0, lines = 0;
  std::vector<std::unique_ptr<Module>> modules;
  for (int i = 0; i < kModules; ++i) {
    ModuleConfig config{"m" + std::to_string(i), {}, 0};
    config.settings.IPAddress = "127.0.0.1";
    config.settings.PortNo = peer.Port();
    config.settings.Interval = 0;  // one request only
    config.settings.TimeOut = 100;
    config.settings.DeviceNum = 3;
    Module::Events events;
    events.taken = [&](const ReadingTime&, const Reading&, const std::optional<std::string>&) {
      ++lines;
    };
    events.stateChanged = [&](ModuleState state, const std::string&) {
      if (state == ModuleState::kTimeout) ++timeouts;
    };
    modules.push_back(
        std::make_unique<Module>(loop, config, dir.Path().string(), clock, std::move(events)));
  }
  // A few at a time, so that the peer's own queue never overflows.
  for (int i = 0; i < kModules; ++i) {
    modules[static_cast<std::size_t>(i)]->Start();
    if ((i + 1) % 50 == 0) {
      ASSERT_TRUE(testing_support::WaitUntil([&] { return peer.Answered() == i + 1; }, 10s));
    }
  }
  std::this_thread::sleep_for(200ms);

  EventLoop::Deadline end(loop);
  end.OnDue = [&] { loop.Quit(); };
  end.After(300ms);
  loop.Run();
  EXPECT_EQ(timeouts, 0);
  EXPECT_EQ(lines, kModules);
}

}  // namespace
}  // namespace telvaro::collector
