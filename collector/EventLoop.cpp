#include "collector/EventLoop.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "runtime/Texts.h"

namespace telvaro::collector {

void EventLoop::Deadline::At(Clock::time_point when) {
  Cancel();
  at_ = loop_.deadlines_.emplace(when, this);
  armed_ = true;
}

void EventLoop::Deadline::Cancel() {
  if (!armed_) return;
  loop_.deadlines_.erase(at_);
  armed_ = false;
}

namespace {

[[noreturn]] void Fail() {
  throw std::runtime_error(Text(TextId::kCollectorEventLoopFault, {std::strerror(errno)}));
}

// The descriptor and the generation of its watch: an event of a descriptor watched again
// within one turn is never handed to its new watcher.
std::uint64_t Key(int fd, std::uint32_t generation) {
  return (static_cast<std::uint64_t>(generation) << 32) | static_cast<std::uint32_t>(fd);
}

}  // namespace

EventLoop::EventLoop() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
  if (epoll_ < 0) Fail();
}

EventLoop::~EventLoop() {
  close(epoll_);
}

void EventLoop::Watch(int fd, std::uint32_t events, Watcher& watcher) {
  const std::uint32_t generation = ++generation_;
  epoll_event event{};
  event.events = events;
  event.data.u64 = Key(fd, generation);
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) Fail();
  watched_[fd] = {&watcher, generation};
}

void EventLoop::Change(int fd, std::uint32_t events) {
  const auto found = watched_.find(fd);
  if (found == watched_.end()) return;
  epoll_event event{};
  event.events = events;
  event.data.u64 = Key(fd, found->second.generation);
  if (epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event) != 0) Fail();
}

void EventLoop::Unwatch(int fd) noexcept {
  if (watched_.erase(fd) == 0) return;
  // Fails only for a descriptor already closed, which epoll has dropped by itself.
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

void EventLoop::Run() {
  constexpr int kEvents = 256;
  epoll_event events[kEvents];
  while (!quit_) {
    if (BeforeWait) BeforeWait();
    int timeout = -1;
    if (!deadlines_.empty()) {
      const auto wait =
          std::chrono::ceil<std::chrono::milliseconds>(deadlines_.begin()->first - Clock::now());
      timeout = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 60000));
    }
    const int n = epoll_wait(epoll_, events, kEvents, timeout);
    if (n < 0 && errno != EINTR) Fail();
    for (int i = 0; i < n && !quit_; ++i) {
      const int fd = static_cast<int>(static_cast<std::uint32_t>(events[i].data.u64));
      const auto generation = static_cast<std::uint32_t>(events[i].data.u64 >> 32);
      const auto found = watched_.find(fd);
      if (found == watched_.end() || found->second.generation != generation) continue;
      Watcher* watcher = found->second.watcher;
      if (watcher->OnEvents) watcher->OnEvents(events[i].events);
    }
    // Only what was due before this pass began: a handler re-arming at once waits a turn.
    const Clock::time_point now = Clock::now();
    while (!quit_ && !deadlines_.empty() && deadlines_.begin()->first <= now) {
      Deadline* due = deadlines_.begin()->second;
      due->Cancel();
      if (due->OnDue) due->OnDue();
    }
  }
}

LoopTimer::LoopTimer(EventLoop& loop) : TimerRules(std::chrono::hours(24)), deadline_(loop) {
  deadline_.OnDue = [this] { Elapsed(); };
}

bool LoopTimer::Arm(std::chrono::milliseconds wait) {
  deadline_.After(wait);
  return true;
}

}  // namespace telvaro::collector
