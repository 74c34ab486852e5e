#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace telvaro::testing_support {

// The bundled simulator as a child process; its listening line comes on stdout. The one
// launcher of every test that needs the simulator.
class PlcSimProcess : public ChildProcess {
 public:
  // Runs the simulator with exactly `args`.
  explicit PlcSimProcess(const std::vector<std::string>& args);
};

// The usual case: --port 0 --lifetime 30 (a safety net if a test dies), then `extra`.
class RunningSim {
 public:
  explicit RunningSim(const std::vector<std::string>& extra = {});

  // False when no listening line came; `Describe()` then says why.
  bool Ok() const { return port_ != 0; }
  std::uint16_t Port() const { return port_; }
  PlcSimProcess& Process() { return process_; }
  std::string Describe() const {
    return "listening line: \"" + line_ + "\"\nstderr:\n" + process_.Stderr();
  }

 private:
  PlcSimProcess process_;
  std::string line_;
  std::uint16_t port_ = 0;
};

}  // namespace telvaro::testing_support
