#include "Server.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

#include "Simulator.h"
#include "StopSignals.h"
#include "UdpSocket.h"

namespace plcsim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kOversizeLength = 3000;
// Large enough for any UDP datagram, so nothing arrives cut short.
constexpr std::size_t kReceiveLength = 65536;
// Bounds one drain so that due replies are not held back by a flood.
constexpr int kMaxDatagramsPerWake = 64;
// A stop asked for between two looks at the flag waits at most this long.
constexpr std::chrono::milliseconds kLongestWait{100};

struct Outgoing {
  Clock::time_point due;
  telvaro::Destination to;
  Bytes reply;
};
// A reply-shaped datagram too large for a 2048-byte read.
Bytes OversizeDatagram(const Bytes& reply) {
  Bytes big(kOversizeLength, 0);
  std::copy_n(reply.begin(), 7, big.begin());
  big[7] = static_cast<std::uint8_t>((kOversizeLength - kHeaderLength) & 0xFF);
  big[8] = static_cast<std::uint8_t>((kOversizeLength - kHeaderLength) >> 8);
  return big;
}

class Server {
 public:
  explicit Server(const Options& options) : options_(options), simulator_(options) {}

  int Run() {
    std::string error;
    if (!main_.Bind(options_.bindAddress, options_.port, error) ||
        (options_.otherPort && !other_.Bind(options_.bindAddress, 0, error))) {
      std::fprintf(stderr, "telvaro-plcsim: %s\n", error.c_str());
      return 1;
    }
    if (!InstallStopHandlers()) {
      std::fprintf(stderr, "telvaro-plcsim: cannot install signal handlers\n");
      return 1;
    }
    std::printf("telvaro-plcsim listening on %s:%u\n", FormatAddress(options_.bindAddress).c_str(),
                main_.LocalPort());
    std::fflush(stdout);
    return Loop();
  }

 private:
  int Loop() {
    while (true) {
      const Clock::time_point now = Clock::now();
      while (!queue_.empty() && queue_.front().due <= now) {
        SendReply(queue_.front());
        queue_.pop_front();
      }
      if (options_.lifetime && now >= start_ + *options_.lifetime) return 0;
      if (StopRequested()) return 0;
      const bool readable = main_.WaitReadable(WaitTime(now));
      if (StopRequested()) return 0;
      if (readable) Drain();
    }
  }

  // Until the next reply is due or the lifetime ends, and never long, so that a stop is
  // seen soon.
  std::chrono::milliseconds WaitTime(Clock::time_point now) const {
    std::optional<Clock::time_point> wake;
    if (!queue_.empty()) wake = queue_.front().due;
    if (options_.lifetime) {
      const Clock::time_point end = start_ + *options_.lifetime;
      if (!wake || end < *wake) wake = end;
    }
    if (!wake) return kLongestWait;
    // Rounded up so that the loop never spins on a sub-millisecond remainder.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - now);
    return std::clamp(left, std::chrono::milliseconds(0), kLongestWait);
  }

  void Drain() {
    for (int i = 0; i < kMaxDatagramsPerWake; ++i) {
      telvaro::Destination from;
      std::size_t n = 0;
      if (!main_.Receive(buffer_, n, from)) return;
      const Clock::time_point now = Clock::now();
      const std::span<const std::uint8_t> datagram(buffer_.data(), n);
      Decision decision = simulator_.Handle(
          datagram, std::chrono::duration_cast<std::chrono::milliseconds>(now - start_));
      if (options_.verbose) {
        const std::string line =
            RequestLine(FormatAddress(from.address), from.port, datagram, decision.summary);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
      }
      if (decision.kind == Decision::Kind::kReply) {
        queue_.push_back({now + options_.delay, from, std::move(decision.reply)});
      }
    }
  }

  void SendReply(const Outgoing& out) const {
    if (options_.otherPort) other_.SendTo(out.to, out.reply);
    if (options_.oversize) main_.SendTo(out.to, OversizeDatagram(out.reply));
    main_.SendTo(out.to, out.reply);
    if (options_.duplicate) main_.SendTo(out.to, out.reply);
  }

  const Options& options_;
  Simulator simulator_;
  UdpSocket main_;
  UdpSocket other_;
  const Clock::time_point start_ = Clock::now();
  // The delay is the same for every reply, so arrival order is due order.
  std::deque<Outgoing> queue_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kReceiveLength);
};

}  // namespace

int Serve(const Options& options) {
  return Server(options).Run();
}

}  // namespace plcsim
