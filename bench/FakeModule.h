#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// Stands in for the Ethernet module on 127.0.0.1: in a thread of its own it answers each
// batch read with a good reply after a pause, and times that reply from the moment it is
// sent until the log file it watches is closed after writing. Every wait is bounded.
class FakeModule {
 public:
  // Watches folder for closed files; binds a loopback socket on a free port.
  explicit FakeModule(const std::string& folder);
  ~FakeModule();
  FakeModule(const FakeModule&) = delete;
  FakeModule& operator=(const FakeModule&) = delete;

  int Port() const { return port_; }

  // Serves `samples` requests for the log file `fileName` (a name inside the folder). After
  // each one, next(true) runs in the module's thread; next(false) once at the end or on a fault.
  void Start(std::string fileName, int samples, std::chrono::microseconds pause,
             std::function<void(bool more)> next);
  // Latencies in microseconds, one per served request; empty on a fault.
  std::vector<double> Join();
  const std::string& Fault() const { return fault_; }

 private:
  void Serve();
  bool WaitClosed(std::int64_t deadline);
  void Drain();

  int socket_ = -1;
  int inotify_ = -1;
  int port_ = 0;
  std::string fileName_;
  int samples_ = 0;
  std::chrono::microseconds pause_{};
  std::function<void(bool)> next_;
  std::thread thread_;
  std::vector<double> latencies_;
  std::string fault_;
};

// Fills a 3E good reply with `words` words for a 21-byte request; returns its length.
int BuildReply(const std::uint8_t* request, int words, std::uint8_t* reply);

}  // namespace bench
