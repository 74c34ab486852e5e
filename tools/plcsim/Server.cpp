#include "Server.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "ReadyWait.h"
#include "Simulator.h"
#include "StopSignals.h"
#include "TcpSocket.h"
#include "UdpSocket.h"
#include "core/mc/McStream.h"

namespace plcsim {

namespace {

namespace mc = telvaro::mc;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kOversizeLength = 3000;
// The bytes before a 3E reply's data that its length field does not count.
constexpr std::size_t kReplyHeaderLength = 9;
// Large enough for any UDP datagram, so nothing arrives cut short.
constexpr std::size_t kReceiveLength = 65536;
// Bounds one drain so that due replies are not held back by a flood.
constexpr int kMaxDatagramsPerWake = 64;
// A stop asked for between two looks at the flag waits at most this long.
constexpr std::chrono::milliseconds kLongestWait{100};
// Wait indexes from here on are connections; below, modules.
constexpr std::size_t kFirstConnection = std::size_t{1} << 32;

// One module: its memory and request count, its port, and the second socket of --other-port;
// on TCP its listener.
struct Module {
  explicit Module(const Options& options) : simulator(options) {}
  Simulator simulator;
  UdpSocket main;
  UdpSocket other;
  tcp::Socket listener = tcp::kNoSocket;
  bool listening = false;
};

// One TCP connection to a module, with what has arrived of its next request.
struct Connection {
  Module* module;
  tcp::Socket socket;
  telvaro::Destination peer;
  mc::StreamFramer framer;
  std::uint32_t replies = 0;
};

struct Outgoing {
  Clock::time_point due;
  const Module* from;
  telvaro::Destination to;
  Bytes reply;
  std::size_t connection = 0;  // TCP: the connection's id; 0 on UDP
};

// A reply-shaped datagram too large for a 2048-byte read.
Bytes OversizeDatagram(const Bytes& reply) {
  Bytes big(kOversizeLength, 0);
  std::copy_n(reply.begin(), std::min<std::size_t>(7, reply.size()), big.begin());
  big[7] = static_cast<std::uint8_t>((kOversizeLength - kReplyHeaderLength) & 0xFF);
  big[8] = static_cast<std::uint8_t>((kOversizeLength - kReplyHeaderLength) >> 8);
  return big;
}

class Server {
 public:
  explicit Server(const Options& options) : options_(options) {}

  ~Server() {
    for (auto& [id, connection] : connections_) tcp::Close(connection.socket);
    for (const auto& module : modules_) {
      if (module->listener != tcp::kNoSocket) tcp::Close(module->listener);
    }
  }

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
    // Listening before the line is out, so that a client that reads it is never refused.
    if (!ListenWhenDue(Clock::now(), error)) {
      std::fprintf(stderr, "telvaro-plcsim: cannot listen: %s\n", error.c_str());
      return 1;
    }
    for (const std::unique_ptr<Module>& module : modules_) {
      const std::uint16_t port =
          options_.tcp ? tcp::LocalPort(module->listener) : module->main.LocalPort();
      std::printf("telvaro-plcsim listening on %s:%u\n",
                  FormatAddress(options_.bindAddress).c_str(), port);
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
      if (options_.tcp) {
        std::string reason;
        module->listener = tcp::Bind(options_.bindAddress, port, reason);
        if (module->listener == tcp::kNoSocket) {
          error = "cannot bind " + FormatAddress(options_.bindAddress) + ":" +
                  std::to_string(port) + ": " + reason;
          return false;
        }
      } else if (!module->main.Bind(options_.bindAddress, port, error) ||
                 (options_.otherPort && !module->other.Bind(options_.bindAddress, 0, error)) ||
                 !wait_.Add(module->main.Handle(), i, error)) {
        return false;
      }
      modules_.push_back(std::move(module));
    }
    return true;
  }

  // Bound from the start, so that the port is known; listening once --refuse-for is over.
  bool ListenWhenDue(Clock::time_point now, std::string& error) {
    if (!options_.tcp || listening_ || now < start_ + options_.refuseFor) return true;
    for (std::size_t i = 0; i < modules_.size(); ++i) {
      Module& module = *modules_[i];
      if (!tcp::Listen(module.listener, error) || !wait_.Add(module.listener, i, error)) {
        return false;
      }
      module.listening = true;
    }
    listening_ = true;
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
      std::string error;
      if (!ListenWhenDue(now, error)) {
        std::fprintf(stderr, "telvaro-plcsim: cannot listen: %s\n", error.c_str());
        return 1;
      }
      const std::vector<std::size_t> ready = wait_.Wait(WaitTime(now));
      if (StopRequested()) return 0;
      for (const std::size_t index : ready) {
        if (index >= kFirstConnection) {
          ReadConnection(index - kFirstConnection);
        } else if (options_.tcp) {
          AcceptAll(*modules_[index]);
        } else {
          Drain(*modules_[index]);
        }
      }
    }
  }

  // Until the next reply is due, the listeners open or the lifetime ends, and never long, so
  // that a stop is seen soon.
  std::chrono::milliseconds WaitTime(Clock::time_point now) const {
    std::optional<Clock::time_point> wake;
    if (!queue_.empty()) wake = queue_.front().due;
    const auto consider = [&](Clock::time_point at) {
      if (!wake || at < *wake) wake = at;
    };
    if (options_.lifetime) consider(start_ + *options_.lifetime);
    if (options_.tcp && !listening_) consider(start_ + options_.refuseFor);
    if (!wake) return kLongestWait;
    // Rounded up so that the loop never spins on a sub-millisecond remainder.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - now);
    return std::clamp(left, std::chrono::milliseconds(0), kLongestWait);
  }

  void Answer(Module& module, std::span<const std::uint8_t> frame, telvaro::Destination from,
              std::size_t connection) {
    const Clock::time_point now = Clock::now();
    Decision decision = module.simulator.Handle(
        frame, std::chrono::duration_cast<std::chrono::milliseconds>(now - start_));
    if (options_.verbose) {
      const std::string line =
          RequestLine(FormatAddress(from.address), from.port, frame, decision.summary);
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
    }
    if (decision.kind == Decision::Kind::kReply) {
      queue_.push_back(
          {now + options_.delay, &module, from, std::move(decision.reply), connection});
    }
  }

  void Drain(Module& module) {
    for (int i = 0; i < kMaxDatagramsPerWake; ++i) {
      telvaro::Destination from;
      std::size_t n = 0;
      if (!module.main.Receive(buffer_, n, from)) return;
      Answer(module, std::span<const std::uint8_t>(buffer_.data(), n), from, 0);
    }
  }

  void AcceptAll(Module& module) {
    for (int i = 0; i < kMaxDatagramsPerWake; ++i) {
      telvaro::Destination peer;
      const tcp::Socket socket = tcp::Accept(module.listener, peer);
      if (socket == tcp::kNoSocket) return;
      const std::size_t id = ++lastConnection_;
      std::string error;
      if (!wait_.Add(socket, kFirstConnection + id, error)) {
        tcp::Close(socket);
        continue;
      }
      connections_.emplace(id, Connection{&module, socket, peer, {}, 0});
    }
  }

  void ReadConnection(std::size_t id) {
    const auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& c = it->second;
    const mc::Code code = options_.ascii ? mc::Code::kAscii : mc::Code::kBinary;
    for (int i = 0; i < kMaxDatagramsPerWake; ++i) {
      std::size_t n = 0;
      const tcp::Received got = tcp::Receive(c.socket, buffer_, n);
      if (got == tcp::Received::kNothing) break;
      if (got == tcp::Received::kClosed) {
        Drop(id);
        return;
      }
      c.framer.Append(std::span<const std::uint8_t>(buffer_.data(), n));
      while (auto frame = c.framer.Next(
                 [&](auto bytes) { return mc::CutRequest(options_.series, code, bytes); })) {
        Answer(*c.module, *frame, c.peer, id);
      }
      // Bytes no request starts with: a module drops such a connection.
      if (c.framer.Lost()) {
        Drop(id);
        return;
      }
    }
  }

  void Drop(std::size_t id) {
    const auto it = connections_.find(id);
    if (it == connections_.end()) return;
    wait_.Remove(it->second.socket);
    tcp::Close(it->second.socket);
    connections_.erase(it);
  }

  void SendReply(const Outgoing& out) {
    if (out.connection != 0) {
      const auto it = connections_.find(out.connection);
      if (it == connections_.end()) return;  // gone before its reply was due
      Connection& c = it->second;
      if (!tcp::Send(c.socket, out.reply) ||
          (options_.closeAfter != 0 && ++c.replies >= options_.closeAfter)) {
        Drop(out.connection);
      }
      return;
    }
    const Module& module = *out.from;
    if (options_.otherPort) module.other.SendTo(out.to, out.reply);
    if (options_.oversize) module.main.SendTo(out.to, OversizeDatagram(out.reply));
    module.main.SendTo(out.to, out.reply);
    if (options_.duplicate) module.main.SendTo(out.to, out.reply);
  }

  const Options& options_;
  // Held by pointer: a module's sockets and the replies waiting for it stay where they are.
  std::vector<std::unique_ptr<Module>> modules_;
  std::map<std::size_t, Connection> connections_;
  std::size_t lastConnection_ = 0;
  bool listening_ = false;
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
