#include "collector/Resolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>

#include <stdexcept>

namespace telvaro::collector {

namespace {

struct Library {
  Library() { ares_library_init(ARES_LIB_INIT_ALL); }
  ~Library() { ares_library_cleanup(); }
};

// What c-ares hands the callback: the resolver and the lookup it was started for.
struct Pending {
  Resolver* resolver;
  unsigned lookup;
};

std::string Numeric(const ares_addrinfo_node& node) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* address = nullptr;
  if (node.ai_family == AF_INET) {
    address = &reinterpret_cast<const sockaddr_in*>(node.ai_addr)->sin_addr;
  } else if (node.ai_family == AF_INET6) {
    address = &reinterpret_cast<const sockaddr_in6*>(node.ai_addr)->sin6_addr;
  }
  if (!address || !inet_ntop(node.ai_family, address, text, sizeof text)) return {};
  return text;
}

}  // namespace

Resolver::Resolver(EventLoop& loop, const std::string& servers)
    : loop_(loop), timeout_(loop), deliver_(loop) {
  static Library library;
  ares_options options{};
  options.sock_state_cb = [](void* self, ares_socket_t fd, int readable, int writable) {
    OnSocket(self, fd, readable, writable);
  };
  options.sock_state_cb_data = this;
  int rc = ares_init_options(&channel_, &options, ARES_OPT_SOCK_STATE_CB);
  if (rc == ARES_SUCCESS && !servers.empty()) {
    rc = ares_set_servers_ports_csv(channel_, servers.c_str());
  }
  if (rc != ARES_SUCCESS) {
    if (channel_) ares_destroy(channel_);
    throw std::runtime_error(std::string("c-ares: ") + ares_strerror(rc));
  }
  timeout_.OnDue = [this] { Process(ARES_SOCKET_BAD, ARES_SOCKET_BAD); };
  deliver_.OnDue = [this] {
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(std::move(answer_));
  };
}

Resolver::~Resolver() {
  Cancel();
  ares_destroy(channel_);
  for (const auto& [fd, watcher] : sockets_) loop_.Unwatch(fd);
}

void Resolver::Lookup(const std::string& host, std::function<void(Answer)> done) {
  Cancel();
  done_ = std::move(done);
  answer_ = {};
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Freed in OnAnswer, which c-ares calls exactly once per lookup.
  auto* pending = new Pending{this, ++lookup_};
  ares_getaddrinfo(channel_, host.c_str(), nullptr, &hints, &Resolver::OnAnswer, pending);
  Schedule();
}

void Resolver::Cancel() {
  ++lookup_;
  done_ = nullptr;
  deliver_.Cancel();
  ares_cancel(channel_);
  Schedule();
}

std::string Resolver::TimedOut() {
  return ares_strerror(ARES_ETIMEOUT);
}

void Resolver::OnAnswer(void* arg, int status, int, ares_addrinfo* result) {
  const std::unique_ptr<Pending> pending(static_cast<Pending*>(arg));
  Resolver& self = *pending->resolver;
  if (pending->lookup == self.lookup_) {
    Answer answer;
    if (status != ARES_SUCCESS) {
      answer.error = ares_strerror(status);
    } else {
      std::vector<std::string> v6;
      for (const ares_addrinfo_node* node = result->nodes; node; node = node->ai_next) {
        std::string text = Numeric(*node);
        if (text.empty()) continue;
        (node->ai_family == AF_INET ? answer.addresses : v6).push_back(std::move(text));
      }
      answer.addresses.insert(answer.addresses.end(), v6.begin(), v6.end());
      if (answer.addresses.empty()) answer.error = ares_strerror(ARES_ENODATA);
    }
    self.answer_ = std::move(answer);
    // Told from the loop, never from inside c-ares, which may answer before Lookup returns.
    self.deliver_.After(std::chrono::milliseconds(0));
  }
  if (result) ares_freeaddrinfo(result);
}

void Resolver::OnSocket(void* arg, int fd, int readable, int writable) {
  Resolver& self = *static_cast<Resolver*>(arg);
  const std::uint32_t events = (readable ? EPOLLIN : 0u) | (writable ? EPOLLOUT : 0u);
  const auto found = self.sockets_.find(fd);
  if (events == 0) {
    if (found != self.sockets_.end()) {
      self.loop_.Unwatch(fd);
      self.sockets_.erase(found);
    }
    return;
  }
  if (found != self.sockets_.end()) return self.loop_.Change(fd, events);
  auto watcher = std::make_unique<EventLoop::Watcher>();
  watcher->OnEvents = [&self, fd](std::uint32_t happened) {
    const bool read = happened & (EPOLLIN | EPOLLERR | EPOLLHUP);
    self.Process(read ? fd : ARES_SOCKET_BAD, (happened & EPOLLOUT) ? fd : ARES_SOCKET_BAD);
  };
  self.loop_.Watch(fd, events, *watcher);
  self.sockets_[fd] = std::move(watcher);
}

void Resolver::Process(int readFd, int writeFd) {
  ares_process_fd(channel_, readFd, writeFd);
  Schedule();
}

void Resolver::Schedule() {
  timeval wait{};
  if (!ares_timeout(channel_, nullptr, &wait)) return timeout_.Cancel();
  timeout_.After(std::chrono::milliseconds(wait.tv_sec * 1000 + (wait.tv_usec + 999) / 1000));
}

}  // namespace telvaro::collector
