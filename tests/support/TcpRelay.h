#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "LoopbackPort.h"

namespace telvaro::testing_support {

// A gate between a client and a broker on 127.0.0.1: while open it carries each
// connection to the broker unchanged; while closed nothing listens on its port. A test
// that restarts the broker keeps the client out until its own subscriber is back.
class TcpRelay {
 public:
  explicit TcpRelay(std::uint16_t target);  // closed at first
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  std::uint16_t Port() const { return port_.Port(); }
  // Listens again; a connection made while the broker is away is closed at once.
  void Open();
  // Stops listening and cuts every connection it carries.
  void Close();

 private:
  void Set(bool open);
  void Run();

  ReservedPort port_;
  std::uint16_t target_;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool wanted_ = false;  // open or closed, as asked
  bool done_ = true;     // the relay's thread has done what was asked
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace telvaro::testing_support
