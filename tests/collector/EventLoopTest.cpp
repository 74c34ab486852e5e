#include <gtest/gtest.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <vector>

#include "collector/EventLoop.h"

namespace telvaro::collector {
namespace {

using namespace std::chrono_literals;

TEST(EventLoop, FiresDeadlinesInTheirOrderAndNotACancelledOne) {
  EventLoop loop;
  std::vector<int> fired;
  EventLoop::Deadline first(loop), second(loop), cancelled(loop), last(loop);
  second.OnDue = [&] { fired.push_back(2); };
  first.OnDue = [&] { fired.push_back(1); };
  cancelled.OnDue = [&] { fired.push_back(3); };
  last.OnDue = [&] {
    fired.push_back(4);
    loop.Quit();
  };
  second.After(20ms);
  first.After(5ms);
  cancelled.After(10ms);
  last.After(30ms);
  cancelled.Cancel();
  loop.Run();
  EXPECT_EQ(fired, (std::vector<int>{1, 2, 4}));
}

TEST(EventLoop, ADeadlineSetAgainReplacesTheOneBefore) {
  EventLoop loop;
  int fired = 0;
  EventLoop::Deadline deadline(loop), end(loop);
  deadline.OnDue = [&] { ++fired; };
  end.OnDue = [&] { loop.Quit(); };
  deadline.After(5ms);
  deadline.After(10ms);
  end.After(30ms);
  loop.Run();
  EXPECT_EQ(fired, 1);
}

TEST(EventLoop, TellsAReadableDescriptorAndKeepsTellingUntilItIsRead) {
  EventLoop loop;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "ab", 2), 2);
  int told = 0;
  EventLoop::Watcher watcher;
  watcher.OnEvents = [&](std::uint32_t events) {
    EXPECT_TRUE(events & EPOLLIN);
    char c;
    ASSERT_EQ(read(fds[0], &c, 1), 1);  // one byte a turn: level-triggered
    if (++told == 2) loop.Quit();
  };
  loop.Watch(fds[0], EPOLLIN, watcher);
  EventLoop::Deadline safety(loop);
  safety.OnDue = [&] { loop.Quit(); };
  safety.After(2s);
  loop.Run();
  EXPECT_EQ(told, 2);
  loop.Unwatch(fds[0]);
  close(fds[0]);
  close(fds[1]);
}

// Two descriptors ready in one turn: the first handler's unwatch of the second (a module
// stopped, the broker's socket torn down) must keep the second's handler from running.
TEST(EventLoop, NeverTellsADescriptorUnwatchedInTheSameTurn) {
  EventLoop loop;
  int a[2], b[2];
  ASSERT_EQ(pipe(a), 0);
  ASSERT_EQ(pipe(b), 0);
  ASSERT_EQ(write(a[1], "x", 1), 1);
  ASSERT_EQ(write(b[1], "x", 1), 1);
  int told = 0;
  EventLoop::Watcher first, second;
  // Whichever is told first takes the other out.
  first.OnEvents = [&](std::uint32_t) {
    ++told;
    loop.Unwatch(a[0]);
    loop.Unwatch(b[0]);
  };
  second.OnEvents = [&](std::uint32_t) {
    ++told;
    loop.Unwatch(a[0]);
    loop.Unwatch(b[0]);
  };
  loop.Watch(a[0], EPOLLIN, first);
  loop.Watch(b[0], EPOLLIN, second);
  EventLoop::Deadline end(loop);
  end.OnDue = [&] { loop.Quit(); };
  end.After(50ms);
  loop.Run();
  EXPECT_EQ(told, 1);
  for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}

TEST(EventLoop, RunsItsHookOnceATurnBeforeWaiting) {
  EventLoop loop;
  int hooks = 0, turns = 0;
  EventLoop::Deadline tick(loop);
  tick.OnDue = [&] {
    if (++turns == 3) return loop.Quit();
    tick.After(1ms);
  };
  loop.BeforeWait = [&] { ++hooks; };
  tick.After(1ms);
  loop.Run();
  EXPECT_EQ(turns, 3);
  EXPECT_GE(hooks, 3);
  EXPECT_LE(hooks, 4);
}

TEST(EventLoop, RefusesWhatTheSystemRefusesInsteadOfGoingOnDeaf) {
  EventLoop loop;
  EventLoop::Watcher watcher;
  EXPECT_THROW(loop.Watch(-1, EPOLLIN, watcher), std::runtime_error);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  loop.Watch(fds[0], EPOLLIN, watcher);
  close(fds[0]);
  close(fds[1]);
  // The descriptor is gone: changing what it is watched for cannot succeed.
  EXPECT_THROW(loop.Change(fds[0], EPOLLIN | EPOLLOUT), std::runtime_error);
  loop.Unwatch(fds[0]);
}

TEST(LoopTimer, TicksAtItsIntervalOnTheLoop) {
  EventLoop loop;
  LoopTimer timer(loop);
  int ticks = 0;
  const auto start = EventLoop::Clock::now();
  timer.OnTimer = [&] {
    if (++ticks == 3) loop.Quit();
  };
  timer.SetInterval(10);
  timer.SetEnabled(true);
  loop.Run();
  EXPECT_EQ(ticks, 3);
  EXPECT_GE(EventLoop::Clock::now() - start, 30ms);
}

}  // namespace
}  // namespace telvaro::collector
