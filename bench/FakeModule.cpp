#include "bench/FakeModule.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "bench/BenchSupport.h"

namespace bench {

namespace {

constexpr std::int64_t kWaitNs = 5'000'000'000;
// The module refuses more points than this in one batch read.
constexpr int kMaxWords = 960;

}  // namespace

int BuildReply(const std::uint8_t* request, int words, std::uint8_t* reply) {
  const int dataLength = 2 + 2 * words;
  reply[0] = 0xD0;
  reply[1] = 0x00;
  std::memcpy(reply + 2, request + 2, 5);  // network, PC, module I/O, station
  reply[7] = static_cast<std::uint8_t>(dataLength & 0xFF);
  reply[8] = static_cast<std::uint8_t>(dataLength >> 8);
  reply[9] = reply[10] = 0;
  for (int i = 0; i < words; ++i) {
    // Spread over the whole signed range, so fields have every width.
    const auto word =
        static_cast<std::uint16_t>((static_cast<std::uint32_t>(i) * 2654435761u) >> 16);
    reply[11 + 2 * i] = static_cast<std::uint8_t>(word & 0xFF);
    reply[12 + 2 * i] = static_cast<std::uint8_t>(word >> 8);
  }
  return 9 + dataLength;
}

FakeModule::FakeModule(const std::string& folder) {
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the fake module cannot bind 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0 || ::inotify_add_watch(inotify_, folder.c_str(), IN_CLOSE_WRITE) < 0) {
    throw std::runtime_error("cannot watch " + folder);
  }
}

FakeModule::~FakeModule() {
  if (thread_.joinable()) thread_.join();
  ::close(socket_);
  ::close(inotify_);
}

void FakeModule::Start(std::vector<Poller>& pollers, int turns, std::chrono::microseconds pause,
                       std::function<void()> done) {
  pollers_ = &pollers;
  turns_ = turns;
  pause_ = pause;
  done_ = std::move(done);
  fault_.clear();
  thread_ = std::thread([this] { Serve(); });
}

bool FakeModule::Join() {
  if (thread_.joinable()) thread_.join();
  return fault_.empty();
}

void FakeModule::Drain() {
  alignas(inotify_event) char events[4096];
  while (::read(inotify_, events, sizeof events) > 0) {
  }
}

bool FakeModule::WaitClosed(const std::string& fileName, std::int64_t deadline) {
  alignas(inotify_event) char events[4096];
  // Spins rather than sleeps: the module's own wake-up is no part of the poller's time.
  while (NowNs() < deadline) {
    const ssize_t got = ::read(inotify_, events, sizeof events);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if ((event->mask & IN_CLOSE_WRITE) && event->len > 0 && fileName == event->name) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

void FakeModule::Serve() {
  std::uint8_t request[64];
  std::uint8_t reply[16 + 2 * kMaxWords];
  const std::size_t count = pollers_->size();
  for (int turn = 0; turn < turns_ && fault_.empty(); ++turn) {
    // Who comes first moves on every turn: a poller always served just after one in another
    // thread would always find its own thread's wake-up colder.
    for (std::size_t place = 0; place < count && fault_.empty(); ++place) {
      Poller& poller = (*pollers_)[(static_cast<std::size_t>(turn) + place) % count];
      poller.poll();
      pollfd ready{socket_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(kWaitNs / 1'000'000)) <= 0) {
        fault_ = "no request came for " + poller.fileName;
        break;
      }
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t got = ::recvfrom(socket_, request, sizeof request, 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (got != 21) {
        fault_ = "a request of " + std::to_string(got) + " bytes";
        break;
      }
      const int words = std::min(request[19] | (request[20] << 8), kMaxWords);
      const int length = BuildReply(request, words, reply);
      // The poller is back in its wait before the reply comes, as between two polls.
      std::this_thread::sleep_for(pause_);
      Drain();
      const std::int64_t sent = NowNs();
      ::sendto(socket_, reply, static_cast<std::size_t>(length), 0,
               reinterpret_cast<sockaddr*>(&from), fromLength);
      if (!WaitClosed(poller.fileName, sent + kWaitNs)) {
        fault_ = "no line reached " + poller.fileName;
        break;
      }
      poller.latencies.push_back(static_cast<double>(NowNs() - sent) / 1000.0);
    }
  }
  if (done_) done_();
}

}  // namespace bench
