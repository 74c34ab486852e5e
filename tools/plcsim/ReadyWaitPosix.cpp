#include <sys/epoll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ReadyWait.h"

namespace plcsim {

namespace {

constexpr int kEventsPerWait = 256;
// Standard streams, the wait itself and whatever the C library opens.
constexpr rlim_t kSpareDescriptors = 16;

}  // namespace

struct ReadyWait::Impl {
  int epoll = -1;
  epoll_event events[kEventsPerWait];
};

ReadyWait::ReadyWait() : impl_(new Impl) {
  impl_->epoll = ::epoll_create1(EPOLL_CLOEXEC);
}

ReadyWait::~ReadyWait() {
  if (impl_->epoll >= 0) ::close(impl_->epoll);
  delete impl_;
}

bool ReadyWait::Add(telvaro::SocketLayer::Socket socket, std::size_t index, std::string& error) {
  epoll_event wanted{};
  wanted.events = EPOLLIN;
  wanted.data.u64 = index;
  if (impl_->epoll < 0 ||
      ::epoll_ctl(impl_->epoll, EPOLL_CTL_ADD, static_cast<int>(socket), &wanted) != 0) {
    error = std::string("cannot wait on a socket: ") + std::strerror(errno);
    return false;
  }
  return true;
}

void ReadyWait::Remove(telvaro::SocketLayer::Socket socket) {
  ::epoll_ctl(impl_->epoll, EPOLL_CTL_DEL, static_cast<int>(socket), nullptr);
}

const std::vector<std::size_t>& ReadyWait::Wait(std::chrono::milliseconds timeout) {
  ready_.clear();
  const int n =
      ::epoll_wait(impl_->epoll, impl_->events, kEventsPerWait, static_cast<int>(timeout.count()));
  for (int i = 0; i < n; ++i) ready_.push_back(impl_->events[i].data.u64);
  return ready_;
}

void RaiseDescriptorLimit(std::size_t sockets) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = sockets + kSpareDescriptors;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace plcsim
