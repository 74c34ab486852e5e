// A module's poll cycle on the collector's loop, with many modules at once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "collector/Module.h"
#include "tests/support/LoopbackModule.h"
#include "tests/support/PlcSimProcess.h"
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
    events.OnTaken = [&](const ReadingTime&, const Reading&, const std::optional<std::string>&) {
      ++lines;
    };
    events.OnStateChanged = [&](ModuleState state, const std::string&) {
      if (state == ModuleState::kTimeout) ++timeouts;
    };
    modules.push_back(
        std::make_unique<Module>(loop, config, dir.Path().string(), clock, std::move(events)));
  }
  // All due in the loop's first turn, a few at a time, so that the peer's own queue never
  // overflows; then every reply waits past its timeout before the loop reads any.
  const EventLoop::Clock::time_point begin = EventLoop::Clock::now();
  EventLoop::Deadline end(loop);
  end.OnDue = [&] { loop.Quit(); };
  std::vector<std::unique_ptr<EventLoop::Deadline>> holds;
  for (int i = 0; i < kModules; ++i) {
    const auto at = begin + std::chrono::microseconds(i);
    modules[static_cast<std::size_t>(i)]->Start(at);
    if ((i + 1) % 50 != 0) continue;
    holds.push_back(std::make_unique<EventLoop::Deadline>(loop));
    holds.back()->OnDue = [&, i] {
      ASSERT_TRUE(testing_support::WaitUntil([&] { return peer.Answered() == i + 1; }, 10s));
      if (i + 1 < kModules) return;
      std::this_thread::sleep_for(200ms);
      end.After(300ms);
    };
    holds.back()->At(at);
  }
  loop.Run();
  EXPECT_EQ(timeouts, 0);
  EXPECT_EQ(lines, kModules);
  PollCounts total;
  for (const auto& module : modules) total += module->Counts();
  EXPECT_EQ(total.lines, static_cast<std::uint64_t>(kModules));
  EXPECT_EQ(total.late + total.strays + total.timeouts, 0u);
}

// A module that answers after the timeout: each reply reaches the socket when no reply is
// awaited any more, and is counted as late, never lost without a word.
TEST(Module, EveryReplyAfterItsTimeoutIsCountedLate) {
  testing_support::RunningSim sim({"--delay-ms", "300"});
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  TempDir dir;
  SystemReadingClock clock;
  EventLoop loop;
  ModuleConfig config{"slow", {}, 0};
  config.settings.IPAddress = "127.0.0.1";
  config.settings.PortNo = sim.Port();
  config.settings.Interval = 1;
  config.settings.TimeOut = 100;
  config.settings.DeviceNum = 3;
  Module module(loop, config, dir.Path().string(), clock, {});
  module.Start(EventLoop::Clock::now());
  EventLoop::Deadline stop(loop), end(loop);
  stop.OnDue = [&] { module.StopPolling(); };
  stop.After(1500ms);
  end.OnDue = [&] { loop.Quit(); };
  end.After(2500ms);
  loop.Run();
  const PollCounts& counts = module.Counts();
  EXPECT_GE(counts.sent, 1u);
  EXPECT_EQ(counts.timeouts, counts.sent);
  EXPECT_EQ(counts.late, counts.sent);
  EXPECT_EQ(counts.replies + counts.lines + counts.strays + counts.missed, 0u);
  EXPECT_EQ(counts.due, counts.sent);
}

}  // namespace
}  // namespace telvaro::collector
