#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace telvaro::testing_support {

// The module's side on 127.0.0.1, in a thread of its own: answers every 21-byte request at
// once with a good reply holding `words`. Its frames are written out here, apart from the
// monitor's. Stops with the object.
class LoopbackModule {
 public:
  explicit LoopbackModule(std::vector<std::int16_t> words);
  ~LoopbackModule();
  LoopbackModule(const LoopbackModule&) = delete;
  LoopbackModule& operator=(const LoopbackModule&) = delete;

  bool Ok() const { return port_ != 0; }
  std::uint16_t Port() const { return port_; }
  int Answered() const { return answered_; }

 private:
  std::vector<std::int16_t> words_;
  std::intptr_t socket_;
  std::uint16_t port_ = 0;
  std::atomic<int> answered_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace telvaro::testing_support
