#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace telvaro::testing_support {

inline constexpr std::chrono::seconds kStartTimeout{10};
inline constexpr std::chrono::seconds kExitTimeout{10};

// The bundled simulator as a child process: stdout on a pipe (for the listening
// line), stderr in a file. The one launcher of every test that needs the simulator.
class PlcSimProcess {
 public:
  // Runs the simulator with exactly `args`.
  explicit PlcSimProcess(const std::vector<std::string>& args);
  PlcSimProcess(const PlcSimProcess&) = delete;
  PlcSimProcess& operator=(const PlcSimProcess&) = delete;
  // Ends a child that is still running: SIGTERM, then SIGKILL if it lingers.
  ~PlcSimProcess();

  // The first stdout line without its newline, or nullopt if none comes in time.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = kStartTimeout);
  // Everything on stdout after what ReadLine took, up to end of file.
  std::string RestOfStdout(std::chrono::milliseconds timeout = kExitTimeout);

  // The raw waitpid status once the child has exited, or nullopt if it is still running.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = kExitTimeout);
  std::optional<int> Signal(int signal);  // sends it, then WaitExit

  std::string Stderr() const;
  // The lines of stderr that begin with `prefix` ("request " with --verbose).
  std::vector<std::string> StderrLines(const std::string& prefix) const;

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  std::string stderrPath_;
  std::string pending_;  // read from stdout but not yet handed out
  std::optional<int> status_;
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

bool ExitedWith(const std::optional<int>& status, int code);

}  // namespace telvaro::testing_support
