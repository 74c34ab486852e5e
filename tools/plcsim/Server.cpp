#include "Server.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "ReadyWait.h"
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

// One module: its memory and request count, its port, and the second socket of --other-port.
struct Module {
  explicit Module(const Options& options) : simulator(options) {}
  Simulator simulator;
  UdpSocket main;
  UdpSocket other;
};

struct Outgoing {
  Clock::time_point due;
  const Module* from;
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
  explicit Server(const Options& options) : options_(options) {}

  int Run() {
    std::string error;
    if (!BindAll(error)) {
      std::fprintf(stderr, "telvaro-plcsim: %s\n", error.c_str());
      return 1;
    }
    if (!InstallStopHandlers()) {
      std::fprintf(stderr, "telvaro-plcsim: cannot install signal handlers\n");
      return 1;
    }
    for (const std::unique_ptr<Module>& module : modules_) {
      std::printf("telvaro-plcsim listening on %s:%u\n",
                  FormatAddress(options_.bindAddress).c_str(), module->main.LocalPort());
    }
    std::fflush(stdout);
    return Loop();
  }

 private:
  bool BindAll(std::string& error) {
    RaiseDescriptorLimit(options_.modules * (options_.otherPort ? 2 : 1));
    modules_.reserve(options_.modules);
    for (std::uint32_t i = 0; i < options_.modules; ++i) {
      auto module = std::make_unique<Module>(options_);
      const auto port = static_cast<std::uint16_t>(options_.port == 0 ? 0 : options_.port + i);
      if (!module->main.Bind(options_.bindAddress, port, error) ||
          (options_.otherPort && !module->other.Bind(options_.bindAddress, 0, error)) ||
          !wait_.Add(module->main.Handle(), i, error)) {
        return false;
      }
      modules_.push_back(std::move(module));
    }
    return true;
  }

  int Loop() {
    while (true) {
      const Clock::time_point now = Clock::now();
      while (!queue_.empty() && queue_.front().due <= now) {
        SendReply(queue_.front());
        queue_.pop_front();
      }
      if (options_.lifetime && now >= start_ + *options_.lifetime) return 0;
      if (StopRequested()) return 0;
      const std::vector<std::size_t>& ready = wait_.Wait(WaitTime(now));
      if (StopRequested()) return 0;
      for (const std::size_t index : ready) Drain(*modules_[index]);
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

  void Drain(Module& module) {
    for (int i = 0; i < kMaxDatagramsPerWake; ++i) {
      telvaro::Destination from;
      std::size_t n = 0;
      if (!module.main.Receive(buffer_, n, from)) return;
      const Clock::time_point now = Clock::now();
      const std::span<const std::uint8_t> datagram(buffer_.data(), n);
      Decision decision = module.simulator.Handle(
          datagram, std::chrono::duration_cast<std::chrono::milliseconds>(now - start_));
      if (options_.verbose) {
        const std::string line =
            RequestLine(FormatAddress(from.address), from.port, datagram, decision.summary);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
      }
      if (decision.kind == Decision::Kind::kReply) {
        queue_.push_back({now + options_.delay, &module, from, std::move(decision.reply)});
      }
    }
  }

  void SendReply(const Outgoing& out) const {
    const Module& module = *out.from;
    if (options_.otherPort) module.other.SendTo(out.to, out.reply);
    if (options_.oversize) module.main.SendTo(out.to, OversizeDatagram(out.reply));
    module.main.SendTo(out.to, out.reply);
    if (options_.duplicate) module.main.SendTo(out.to, out.reply);
  }

  const Options& options_;
  // Held by pointer: a module's sockets and the replies waiting for it stay where they are.
  std::vector<std::unique_ptr<Module>> modules_;
  ReadyWait wait_;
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
