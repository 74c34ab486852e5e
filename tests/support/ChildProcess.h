#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace telvaro::testing_support {

inline constexpr std::chrono::seconds kStartTimeout{10};
inline constexpr std::chrono::seconds kExitTimeout{10};

// A program of ours (or the broker) as a child process: stdout on a pipe, stderr in a
// file that can be read while it runs. The one launcher of every test that runs one.
class ChildProcess {
 public:
  // Runs `program` with exactly `args`; `environment` ("NAME=VALUE") is added to ours.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& environment = {});
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Ends a child that is still running: SIGTERM, then SIGKILL if it lingers.
  ~ChildProcess();

  pid_t Pid() const { return pid_; }

  // The first stdout line without its newline, or nullopt if none comes in time.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = kStartTimeout);
  // Everything on stdout after what ReadLine took, up to end of file.
  std::string RestOfStdout(std::chrono::milliseconds timeout = kExitTimeout);

  // The raw waitpid status once the child has exited, or nullopt if it is still running.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = kExitTimeout);
  std::optional<int> Signal(int signal);  // sends it, then WaitExit
  bool Running();

  std::string Stderr() const;
  // The lines of stderr that begin with `prefix` ("request " with --verbose).
  std::vector<std::string> StderrLines(const std::string& prefix) const;
  // The submatches of the first stderr line that matches `line` whole, waiting for it
  // while the child runs; empty if none comes in time.
  std::vector<std::string> WaitStderrLine(const std::regex& line,
                                          std::chrono::milliseconds timeout = kStartTimeout);

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  std::string stderrPath_;
  std::string pending_;  // read from stdout but not yet handed out
  std::optional<int> status_;
};

bool ExitedWith(const std::optional<int>& status, int code);

}  // namespace telvaro::testing_support
