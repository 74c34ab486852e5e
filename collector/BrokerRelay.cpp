#include "collector/BrokerRelay.h"

#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace telvaro::collector {

namespace {

// What one read or write moves at most.
constexpr std::size_t kChunk = 64 * 1024;

bool Again() {
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

std::string Lost() {
  return mosquitto_strerror(MOSQ_ERR_CONN_LOST);
}

void NoDelay(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void Close(EventLoop& loop, int& fd, bool& watched) {
  if (watched) loop.Unwatch(fd);
  watched = false;
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

BrokerRelay::BrokerRelay(EventLoop& loop, std::unique_ptr<BrokerTls> tls, std::size_t inboundLimit,
                         std::function<void(const std::string& reason)> failed)
    : loop_(loop),
      tls_(std::move(tls)),
      framer_(inboundLimit),
      failed_(std::move(failed)),
      handshakeWaits_(EPOLLOUT),
      readWaits_(EPOLLIN),
      writeWaits_(EPOLLOUT) {
  listenWatcher_.OnEvents = [this](std::uint32_t) { Accept(); };
  brokerWatcher_.OnEvents = [this](std::uint32_t events) { BrokerEvents(events); };
  clientWatcher_.OnEvents = [this](std::uint32_t events) {
    // The library's socket is gone while the relay did not ask to read it.
    if ((events & (EPOLLHUP | EPOLLERR)) && !(clientEvents_ & EPOLLIN)) {
      clientEnded_ = clientShut_ = true;
      inbound_.clear();
    }
    Pump();
  };
}

BrokerRelay::~BrokerRelay() {
  if (ssl_) SSL_free(ssl_);
  bool listening = listen_ >= 0;
  Close(loop_, listen_, listening);
  Close(loop_, broker_, brokerWatched_);
  Close(loop_, client_, clientWatched_);
}

std::string BrokerRelay::Open(const std::string& address, std::uint16_t port) {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listen_ < 0) return std::strerror(errno);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof local;
  if (bind(listen_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      listen(listen_, 1) != 0 ||
      getsockname(listen_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return std::strerror(errno);
  }
  port_ = ntohs(local.sin_port);
  loop_.Watch(listen_, EPOLLIN, listenWatcher_);

  sockaddr_storage remote{};
  socklen_t remoteLength = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&remote);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&remote);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    remoteLength = sizeof *v4;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    remoteLength = sizeof *v6;
  } else {
    return std::strerror(EAFNOSUPPORT);
  }
  broker_ = socket(remote.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (broker_ < 0) return std::strerror(errno);
  NoDelay(broker_);
  if (connect(broker_, reinterpret_cast<sockaddr*>(&remote), remoteLength) != 0 &&
      errno != EINPROGRESS) {
    return std::strerror(errno);
  }
  brokerEvents_ = EPOLLOUT;  // writable: the connection is made
  loop_.Watch(broker_, brokerEvents_, brokerWatcher_);
  brokerWatched_ = true;
  return {};
}

void BrokerRelay::Expect(int clientFd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(clientFd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
      address.sin_family == AF_INET) {
    expectedAddress_ = address.sin_addr.s_addr;
    expectedPort_ = address.sin_port;
  }
}

void BrokerRelay::Accept() {
  while (listen_ >= 0) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd =
        accept4(listen_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (Again() || errno == ECONNABORTED) return;
      return Fail(std::strerror(errno));
    }
    // Anyone on this machine may reach the port: only the library's own socket is taken.
    if (expectedPort_ == 0 || peer.sin_family != AF_INET || peer.sin_port != expectedPort_ ||
        peer.sin_addr.s_addr != expectedAddress_) {
      close(fd);
      continue;
    }
    bool listening = true;
    Close(loop_, listen_, listening);
    client_ = fd;
    NoDelay(client_);
    Pump();
  }
}

void BrokerRelay::BrokerEvents(std::uint32_t events) {
  if (upstream_ == Upstream::kConnecting) return Connected();
  if (events & EPOLLERR) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(broker_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0) {
      return Fail(std::strerror(error));
    }
  }
  Pump();
}

void BrokerRelay::Connected() {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(broker_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) return Fail(std::strerror(error));
  if (tls_) {
    ssl_ = tls_->Session(broker_);
    if (!ssl_) return Fail(TlsFailure(0));
    upstream_ = Upstream::kHandshake;
  } else {
    upstream_ = Upstream::kOpen;
  }
  Pump();
}

void BrokerRelay::Pump() {
  bool moved = true;
  while (moved && !over_) {
    moved = false;
    if (upstream_ == Upstream::kHandshake) moved |= Handshake();
    if (!over_ && upstream_ == Upstream::kOpen && !brokerEnded_ && inbound_.size() < kBuffer) {
      moved |= ReadBroker();
    }
    if (!over_ && client_ >= 0 && !clientShut_ && !inbound_.empty()) moved |= WriteClient();
    if (!over_ && client_ >= 0 && !clientEnded_ && outbound_.size() < kBuffer) {
      moved |= ReadClient();
    }
    if (!over_ && upstream_ == Upstream::kOpen && !brokerShut_ && !outbound_.empty()) {
      moved |= WriteBroker();
    }
    if (over_) return;
    // A close goes on to the other side once what came before it has been handed on.
    if (brokerEnded_ && inbound_.empty() && client_ >= 0 && !clientShut_) {
      shutdown(client_, SHUT_WR);
      clientShut_ = true;
    }
    if (clientEnded_ && outbound_.empty() && upstream_ == Upstream::kOpen && !brokerShut_) {
      if (ssl_) SSL_shutdown(ssl_);
      shutdown(broker_, SHUT_WR);
      brokerShut_ = true;
    }
  }
  if (!over_) Interest();
}

bool BrokerRelay::Handshake() {
  ERR_clear_error();
  errno = 0;
  const int result = SSL_connect(ssl_);
  if (result == 1) {
    upstream_ = Upstream::kOpen;
    return true;
  }
  switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ:
      handshakeWaits_ = EPOLLIN;
      return false;
    case SSL_ERROR_WANT_WRITE:
      handshakeWaits_ = EPOLLOUT;
      return false;
    default:
      Fail(TlsFailure(result));
      return false;
  }
}

bool BrokerRelay::ReadBroker() {
  char buffer[kChunk];
  const std::size_t room = std::min(kChunk, kBuffer - inbound_.size());
  std::size_t got = 0;
  bool ended = false;
  if (ssl_) {
    ERR_clear_error();
    errno = 0;
    const int result = SSL_read(ssl_, buffer, static_cast<int>(room));
    if (result > 0) {
      got = static_cast<std::size_t>(result);
    } else {
      switch (SSL_get_error(ssl_, result)) {
        case SSL_ERROR_WANT_READ:
          readWaits_ = EPOLLIN;
          return false;
        case SSL_ERROR_WANT_WRITE:
          readWaits_ = EPOLLOUT;
          return false;
        case SSL_ERROR_ZERO_RETURN:
          ended = true;
          break;
        case SSL_ERROR_SYSCALL:
          if (errno == 0) {
            ended = true;
            break;
          }
          [[fallthrough]];
        default:
          Fail(TlsFailure(result));
          return false;
      }
    }
  } else {
    const ssize_t result = recv(broker_, buffer, room, 0);
    if (result < 0 && Again()) return false;
    if (result < 0) {
      Fail(std::strerror(errno));
      return false;
    }
    got = static_cast<std::size_t>(result);
    ended = result == 0;
  }
  readWaits_ = EPOLLIN;
  if (ended) {
    // Nothing more can reach the broker.
    brokerEnded_ = brokerShut_ = true;
    outbound_.clear();
    return true;
  }
  const std::string verdict = framer_.Take(std::string_view(buffer, got));
  inbound_.append(buffer, framer_.Passed());
  if (!verdict.empty()) {
    // The packets before it (a CONNACK, say) reach the library before the broker is left.
    if (client_ >= 0) WriteClient();
    Fail(verdict);
    return false;
  }
  return true;
}

bool BrokerRelay::WriteBroker() {
  const std::size_t length = tlsWrite_ > 0 ? tlsWrite_ : std::min(outbound_.size(), kChunk);
  std::size_t sent = 0;
  if (ssl_) {
    ERR_clear_error();
    errno = 0;
    const int result = SSL_write(ssl_, outbound_.data(), static_cast<int>(length));
    if (result <= 0) {
      switch (SSL_get_error(ssl_, result)) {
        case SSL_ERROR_WANT_READ:
          tlsWrite_ = length;
          writeWaits_ = EPOLLIN;
          return false;
        case SSL_ERROR_WANT_WRITE:
          tlsWrite_ = length;
          writeWaits_ = EPOLLOUT;
          return false;
        default:
          Fail(TlsFailure(result));
          return false;
      }
    }
    sent = static_cast<std::size_t>(result);
    tlsWrite_ = 0;
  } else {
    const ssize_t result = send(broker_, outbound_.data(), length, MSG_NOSIGNAL);
    if (result < 0 && Again()) return false;
    if (result < 0) {
      Fail(std::strerror(errno));
      return false;
    }
    sent = static_cast<std::size_t>(result);
  }
  writeWaits_ = EPOLLOUT;
  outbound_.erase(0, sent);
  return true;
}

bool BrokerRelay::ReadClient() {
  char buffer[kChunk];
  const std::size_t room = std::min(kChunk, kBuffer - outbound_.size());
  const ssize_t got = recv(client_, buffer, room, 0);
  if (got < 0 && Again()) return false;
  if (got <= 0) {
    clientEnded_ = true;
    return true;
  }
  // Once the broker is gone, the library's bytes have nowhere to go.
  if (!brokerShut_) outbound_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

bool BrokerRelay::WriteClient() {
  const ssize_t sent = send(client_, inbound_.data(), inbound_.size(), MSG_NOSIGNAL);
  if (sent < 0 && Again()) return false;
  if (sent <= 0) {
    clientEnded_ = clientShut_ = true;
    inbound_.clear();
    return true;
  }
  inbound_.erase(0, static_cast<std::size_t>(sent));
  return true;
}

void BrokerRelay::Flush() {
  Pump();
}

void BrokerRelay::Interest() {
  std::uint32_t broker = 0;
  switch (upstream_) {
    case Upstream::kConnecting:
      broker = EPOLLOUT;
      break;
    case Upstream::kHandshake:
      broker = handshakeWaits_;
      break;
    case Upstream::kOpen:
      broker = (!brokerEnded_ && inbound_.size() < kBuffer ? readWaits_ : 0u) |
               (!brokerShut_ && !outbound_.empty() ? writeWaits_ : 0u);
      break;
  }
  Want(broker_, broker, brokerEnded_ && brokerShut_, brokerEvents_, brokerWatched_, brokerWatcher_);
  const std::uint32_t client = (!clientEnded_ && outbound_.size() < kBuffer ? EPOLLIN : 0u) |
                               (!clientShut_ && !inbound_.empty() ? EPOLLOUT : 0u);
  Want(client_, client, clientEnded_ && clientShut_, clientEvents_, clientWatched_, clientWatcher_);
}

void BrokerRelay::Want(int fd, std::uint32_t want, bool done, std::uint32_t& events, bool& watched,
                       EventLoop::Watcher& watcher) {
  if (fd < 0) return;
  // Both ways closed: the socket would report its hang-up on every turn.
  if (done) {
    if (watched) loop_.Unwatch(fd);
    watched = false;
    return;
  }
  if (!watched) {
    loop_.Watch(fd, want, watcher);
    watched = true;
  } else if (want != events) {
    loop_.Change(fd, want);
  }
  events = want;
}

std::string BrokerRelay::TlsFailure(int result) {
  const int error = errno;
  const int kind = ssl_ ? SSL_get_error(ssl_, result) : SSL_ERROR_SSL;
  std::string reason = tls_->Failure();
  if (!reason.empty()) return reason;
  if (kind == SSL_ERROR_SYSCALL && error != 0) return std::strerror(error);
  return Lost();
}

void BrokerRelay::Fail(const std::string& reason) {
  if (over_) return;
  over_ = true;
  // The broker's side goes at once, so that a flood stops here; the library's socket stays
  // until the link is taken down.
  if (ssl_) SSL_free(ssl_);
  ssl_ = nullptr;
  Close(loop_, broker_, brokerWatched_);
  bool listening = listen_ >= 0;
  Close(loop_, listen_, listening);
  if (clientWatched_) loop_.Unwatch(client_);
  clientWatched_ = false;
  inbound_ = std::string();
  outbound_ = std::string();
  failed_(reason);
}

}  // namespace telvaro::collector
