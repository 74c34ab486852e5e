#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "LoopbackPort.h"

namespace telvaro::testing_support {

// Debian's broker on a port of its own on 127.0.0.1, with a config file of its own in
// `folder` and no persistence, so that after a restart nothing comes from its own store.
// It can be stopped and started again on the same port.
class Mosquitto {
 public:
  // `lines` complete the config (what the listener asks of clients); anonymous clients
  // are let in by default.
  explicit Mosquitto(const std::filesystem::path& folder,
                     const std::vector<std::string>& lines = {"allow_anonymous true"});
  ~Mosquitto();

  std::uint16_t Port() const { return port_.Port(); }
  // Starts it and waits until it takes connections; false when it does not.
  bool Start();
  void Stop();
  bool Running() const { return process_ != nullptr && process_->Running(); }
  // What it logged, over all of its runs.
  std::string Log() const;

 private:
  ReservedPort port_;
  std::string config_;
  std::unique_ptr<ChildProcess> process_;
  std::string earlierLog_;
};

}  // namespace telvaro::testing_support
