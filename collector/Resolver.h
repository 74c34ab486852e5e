#pragma once

// A host name looked up with c-ares on the collector's own loop: its sockets and its timeouts
// are the loop's, so a name server that never answers holds up nothing but the lookup.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "collector/EventLoop.h"

struct ares_addrinfo;
struct ares_channeldata;

namespace telvaro::collector {

class Resolver {
 public:
  // Numeric addresses, IPv4 first; or the reason there are none.
  struct Answer {
    std::vector<std::string> addresses;
    std::string error;
  };

  // `servers`: "IP[:PORT],..." as c-ares takes them; empty for the system's own.
  // Throws std::runtime_error, worded, when c-ares cannot be set up.
  Resolver(EventLoop& loop, const std::string& servers);
  ~Resolver();
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // `done` is called once, later, from the loop; a lookup still running is cancelled first.
  void Lookup(const std::string& host, std::function<void(Answer)> done);
  // The running lookup's `done` is never called.
  void Cancel();
  // c-ares's words for a lookup that found no answer in time.
  static std::string TimedOut();

 private:
  static void OnSocket(void* self, int fd, int readable, int writable);
  static void OnAnswer(void* self, int status, int timeouts, ares_addrinfo* result);
  void Process(int readFd, int writeFd);
  void Schedule();

  EventLoop& loop_;
  ares_channeldata* channel_ = nullptr;
  std::map<int, std::unique_ptr<EventLoop::Watcher>> sockets_;
  EventLoop::Deadline timeout_, deliver_;
  std::function<void(Answer)> done_;
  Answer answer_;
  unsigned lookup_ = 0;  // which lookup c-ares answers, so that a cancelled one is ignored
};

}  // namespace telvaro::collector
