#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// Stands in for the Ethernet module on 127.0.0.1. In a thread of its own it serves several
// pollers in turn, one request at a time: it asks the poller for a request, answers it with a
// good reply after a pause, and times that reply from the moment it is sent until the
// poller's log file is closed after writing. Taking turns, each first in turn, gives every
// poller the same conditions within one run. Every wait is bounded.
class FakeModule {
 public:
  struct Poller {
    std::string fileName;           // its log file, a name inside the watched folder
    std::function<void()> poll;     // asks it for its next request; runs in the module's thread
    std::vector<double> latencies;  // microseconds, one per turn served
  };

  // Watches folder for closed files; binds a loopback socket on a free port.
  explicit FakeModule(const std::string& folder);
  ~FakeModule();
  FakeModule(const FakeModule&) = delete;
  FakeModule& operator=(const FakeModule&) = delete;

  int Port() const { return port_; }

  // Serves `turns` turns of every poller, round robin, then calls done() from its thread.
  void Start(std::vector<Poller>& pollers, int turns, std::chrono::microseconds pause,
             std::function<void()> done);
  // Waits for the module's thread; false (with Fault()) when a turn went wrong.
  bool Join();
  const std::string& Fault() const { return fault_; }

 private:
  void Serve();
  bool WaitClosed(const std::string& fileName, std::int64_t deadline);
  void Drain();

  int socket_ = -1;
  int inotify_ = -1;
  int port_ = 0;
  std::vector<Poller>* pollers_ = nullptr;
  int turns_ = 0;
  std::chrono::microseconds pause_{};
  std::function<void()> done_;
  std::thread thread_;
  std::string fault_;
};

// Fills a 3E good reply with `words` words for a 21-byte request; returns its length.
int BuildReply(const std::uint8_t* request, int words, std::uint8_t* reply);

}  // namespace bench
