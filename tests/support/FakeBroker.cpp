#include "FakeBroker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

namespace telvaro::testing_support {

namespace {

constexpr std::size_t kFloodPayload = 64 * 1024;
constexpr std::uint32_t kHugeLength = 268435455;  // the largest a remaining length can say
constexpr std::size_t kWriteAhead = 256 * 1024;

void PutLength(std::string& out, std::size_t length) {
  do {
    std::uint8_t byte = length % 128;
    length /= 128;
    if (length > 0) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (length > 0);
}

void PutString(std::string& out, const std::string& text) {
  out.push_back(static_cast<char>(text.size() >> 8));
  out.push_back(static_cast<char>(text.size() & 0xff));
  out += text;
}

std::string Packet(std::uint8_t header, const std::string& body) {
  std::string out(1, static_cast<char>(header));
  PutLength(out, body.size());
  return out + body;
}

std::uint16_t Word(const std::string& text, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(text[at]) << 8) |
                                    static_cast<std::uint8_t>(text[at + 1]));
}

}  // namespace

struct FakeBroker::Client {
  int fd = -1;
  int index = -1;
  std::string in, out;
  int level = 4;
  bool flooding = false;
  std::uint64_t flooded = 0;
  std::chrono::steady_clock::time_point floodStart;
  std::uint16_t nextMid = 1;
  bool closing = false;  // closes once `out` is written
};

FakeBroker::FakeBroker(Options options) : options_(options) {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_, 8) != 0 ||
      getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the fake broker cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

FakeBroker::~FakeBroker() {
  stop_ = true;
  thread_.join();
  close(listen_);
}

int FakeBroker::Connections() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(levels_.size());
}

std::vector<int> FakeBroker::Levels() const {
  std::lock_guard lock(mutex_);
  return levels_;
}

std::vector<FakeBroker::Message> FakeBroker::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

bool FakeBroker::ClosedByClient(int n) const {
  std::lock_guard lock(mutex_);
  return n >= 0 && static_cast<std::size_t>(n) < closedByClient_.size() && closedByClient_[n];
}

std::uint64_t FakeBroker::Flooded(int n) const {
  std::lock_guard lock(mutex_);
  return n >= 0 && static_cast<std::size_t>(n) < flooded_.size() ? flooded_[n] : 0;
}

void FakeBroker::Run() {
  std::vector<std::unique_ptr<Client>> clients;
  while (!stop_) {
    std::vector<pollfd> fds{{listen_, POLLIN, 0}};
    for (const auto& c : clients) {
      const bool write = !c->out.empty() || c->flooding;
      fds.push_back({c->fd, static_cast<short>(POLLIN | (write ? POLLOUT : 0)), 0});
    }
    if (poll(fds.data(), fds.size(), 50) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        // Counted at its CONNECT.
        clients.push_back(std::make_unique<Client>());
        clients.back()->fd = fd;
      }
    }
    for (std::size_t i = 0; i < clients.size() && i + 1 < fds.size(); ++i) {
      Client& c = *clients[i];
      if (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) Read(c);
      if (c.fd >= 0) Flood(c);
      if (c.fd >= 0) Write(c);
    }
    for (std::size_t i = clients.size(); i-- > 0;) {
      if (clients[i]->fd < 0) clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (const auto& c : clients) close(c->fd);
}

void FakeBroker::Read(Client& c) {
  char buffer[65536];
  while (true) {
    const ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
    if (got > 0) {
      c.in.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) break;
    Closed(c);
    return;
  }
  // Whole packets: a type byte, the remaining length, the body.
  while (c.fd >= 0 && !c.closing) {
    std::size_t length = 0, at = 1, shift = 0;
    bool whole = false;
    while (at < c.in.size() && at <= 4) {
      const auto byte = static_cast<std::uint8_t>(c.in[at++]);
      length |= static_cast<std::size_t>(byte & 0x7f) << shift;
      shift += 7;
      if (!(byte & 0x80)) {
        whole = true;
        break;
      }
    }
    if (!whole || c.in.size() < at + length) return;
    const auto type = static_cast<std::uint8_t>(c.in[0]);
    const std::string body = c.in.substr(at, length);
    c.in.erase(0, at + length);
    Handle(c, type, body);
  }
}

void FakeBroker::Handle(Client& c, std::uint8_t type, const std::string& body) {
  switch (type >> 4) {
    case 1: {  // CONNECT: "MQTT", its level, ...
      c.level = body.size() > 6 ? static_cast<std::uint8_t>(body[6]) : 4;
      {
        std::lock_guard lock(mutex_);
        c.index = static_cast<int>(levels_.size());
        levels_.push_back(c.level);
        closedByClient_.push_back(false);
        flooded_.push_back(0);
      }
      std::string connack("\x00\x00", 2);
      if (c.level == 5) {
        std::string properties;
        if (options_.maxPacket > 0) {
          properties.push_back(0x27);
          for (int shift = 24; shift >= 0; shift -= 8) {
            properties.push_back(static_cast<char>((options_.maxPacket >> shift) & 0xff));
          }
        }
        PutLength(connack, properties.size());
        connack += properties;
      }
      c.out += Packet(0x20, connack);
      if (options_.behaviour == Behaviour::kQos2Flood ||
          options_.behaviour == Behaviour::kHugeLength ||
          options_.behaviour == Behaviour::kHugeAck) {
        c.flooding = true;
        c.floodStart = std::chrono::steady_clock::now();
      }
      return;
    }
    case 3: {  // PUBLISH
      if (options_.maxPacket > 0 && body.size() + 5 > options_.maxPacket) {
        if (c.level == 5) c.out += Packet(0xe0, std::string("\x95\x00", 2));
        c.closing = true;
        return;
      }
      const int qos = (type >> 1) & 3;
      const std::uint16_t topicLength = Word(body, 0);
      std::size_t at = 2 + topicLength;
      std::uint16_t mid = 0;
      if (qos > 0) {
        mid = Word(body, at);
        at += 2;
      }
      if (c.level == 5) {
        std::size_t properties = 0, shift = 0;
        std::uint8_t byte = 0;
        do {
          byte = static_cast<std::uint8_t>(body[at++]);
          properties |= static_cast<std::size_t>(byte & 0x7f) << shift;
          shift += 7;
        } while (byte & 0x80);
        at += properties;
      }
      {
        std::lock_guard lock(mutex_);
        messages_.push_back({c.index, body.substr(2, topicLength), body.substr(at), qos});
      }
      if (qos == 1 && options_.behaviour != Behaviour::kNeverAck) {
        c.out += Packet(0x40, std::string{static_cast<char>(mid >> 8), static_cast<char>(mid)});
      }
      return;
    }
    case 12:  // PINGREQ
      c.out += Packet(0xd0, {});
      return;
    case 14:  // DISCONNECT
      c.closing = true;
      return;
    default:  // PUBREC for the flood and the like: nothing to answer
      return;
  }
}

void FakeBroker::Flood(Client& c) {
  if (!c.flooding) return;
  const bool done = c.flooded >= options_.floodBytes ||
                    std::chrono::steady_clock::now() - c.floodStart > options_.floodTime;
  if (done) {
    c.flooding = false;
    return;
  }
  while (c.out.size() < kWriteAhead && c.flooded < options_.floodBytes) {
    std::string chunk;
    if (options_.behaviour == Behaviour::kQos2Flood) {
      std::string body;
      PutString(body, "flood/unasked");
      body.push_back(static_cast<char>(c.nextMid >> 8));
      body.push_back(static_cast<char>(c.nextMid & 0xff));
      if (++c.nextMid == 0) c.nextMid = 1;
      if (c.level == 5) body.push_back('\0');
      body.append(kFloodPayload, 'q');
      chunk = Packet(0x34, body);
    } else if (c.flooded == 0) {
      const bool ack = options_.behaviour == Behaviour::kHugeAck;
      chunk = std::string(1, ack ? '\x40' : '\x30');
      PutLength(chunk, kHugeLength);
      if (!ack) PutString(chunk, "flood/huge");
      chunk.append(kFloodPayload, 'h');
    } else {
      chunk.assign(kFloodPayload, 'h');
    }
    c.flooded += chunk.size();
    c.out += chunk;
  }
  std::lock_guard lock(mutex_);
  flooded_[c.index] = c.flooded;
}

void FakeBroker::Closed(Client& c) {
  if (c.index >= 0) {
    std::lock_guard lock(mutex_);
    closedByClient_[c.index] = true;
  }
  close(c.fd);
  c.fd = -1;
}

void FakeBroker::Write(Client& c) {
  while (!c.out.empty()) {
    const ssize_t sent = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      c.out.erase(0, static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) return;
    Closed(c);
    return;
  }
  if (c.closing) {
    close(c.fd);
    c.fd = -1;
  }
}

}  // namespace telvaro::testing_support
