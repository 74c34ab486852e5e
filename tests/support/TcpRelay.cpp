#include "TcpRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <list>
#include <stdexcept>
#include <string>
#include <vector>

namespace telvaro::testing_support {

namespace {

// Bytes carried each way are bounded by what the two ends read: the relay stops reading a
// side whose bytes the other side has not taken yet.
constexpr std::size_t kMaxPending = 1 << 20;

struct Link {
  int fd[2];
  std::string toward[2];  // bytes waiting to be written to fd[i]
};

int Listen(std::uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (s < 0 || setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 16) != 0) {
    if (s >= 0) close(s);
    throw std::runtime_error("the relay cannot listen on its port");
  }
  return s;
}

void CloseLink(Link& link) {
  for (int side = 0; side < 2; ++side) {
    // What one side said before it hung up still reaches the other, as far as it takes it.
    if (!link.toward[side].empty()) {
      (void)!write(link.fd[side], link.toward[side].data(), link.toward[side].size());
    }
    close(link.fd[side]);
  }
}

// Moves what can be moved; false when either side has hung up.
bool Pump(Link& link, const pollfd* polled) {
  for (int side = 0; side < 2; ++side) {
    const short events = polled[side].revents;
    if ((events & POLLOUT) != 0 && !link.toward[side].empty()) {
      const ssize_t n = write(link.fd[side], link.toward[side].data(), link.toward[side].size());
      if (n < 0 && errno != EAGAIN) return false;
      if (n > 0) link.toward[side].erase(0, static_cast<std::size_t>(n));
    }
    if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char chunk[16384];
      const ssize_t n = read(link.fd[side], chunk, sizeof chunk);
      if (n == 0 || (n < 0 && errno != EAGAIN)) return false;
      if (n > 0) link.toward[1 - side].append(chunk, static_cast<std::size_t>(n));
    }
  }
  return true;
}

}  // namespace

TcpRelay::TcpRelay(std::uint16_t target) : target_(target) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create a pipe");
  thread_ = std::thread([this] { Run(); });
}

TcpRelay::~TcpRelay() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  (void)!write(wake_[1], "x", 1);
  thread_.join();
  close(wake_[0]);
  close(wake_[1]);
}

void TcpRelay::Open() {
  Set(true);
}
void TcpRelay::Close() {
  Set(false);
}

void TcpRelay::Set(bool open) {
  std::unique_lock lock(mutex_);
  wanted_ = open;
  done_ = false;
  (void)!write(wake_[1], "x", 1);
  changed_.wait(lock, [&] { return done_; });
}

void TcpRelay::Run() {
  int listener = -1;
  std::list<Link> links;
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) break;
      if (!done_) {
        if (wanted_ && listener < 0) listener = Listen(Port());
        if (!wanted_) {
          if (listener >= 0) close(listener);
          listener = -1;
          for (Link& link : links) CloseLink(link);
          links.clear();
        }
        done_ = true;
        changed_.notify_all();
      }
    }
    std::vector<pollfd> polled{{wake_[0], POLLIN, 0}, {listener, POLLIN, 0}};
    for (const Link& link : links) {
      for (int side = 0; side < 2; ++side) {
        short events = link.toward[1 - side].size() < kMaxPending ? POLLIN : 0;
        if (!link.toward[side].empty()) events |= POLLOUT;
        polled.push_back({link.fd[side], events, 0});
      }
    }
    if (poll(polled.data(), polled.size(), -1) < 0) continue;
    if ((polled[0].revents & POLLIN) != 0) {
      char drained[64];
      while (read(wake_[0], drained, sizeof drained) > 0) {
      }
    }
    std::size_t index = 2;
    for (auto link = links.begin(); link != links.end(); index += 2) {
      if (Pump(*link, &polled[index])) {
        ++link;
      } else {
        CloseLink(*link);
        link = links.erase(link);
      }
    }
    if (listener >= 0 && (polled[1].revents & POLLIN) != 0) {
      const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client >= 0) {
        const int broker = ConnectLoopback(target_);
        if (broker < 0) {
          close(client);
        } else {
          fcntl(broker, F_SETFL, fcntl(broker, F_GETFL) | O_NONBLOCK);
          links.push_back({{client, broker}, {}});
        }
      }
    }
  }
  if (listener >= 0) close(listener);
  for (Link& link : links) CloseLink(link);
}

}  // namespace telvaro::testing_support
