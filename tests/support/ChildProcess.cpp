/*
 * Starts a program as a child with posix_spawn, its stdout on a pipe the parent reads and its
 * stderr sent to a temporary file, in the parent's environment with some variables overridden.
 * ReadLine and RestOfStdout share pending_, which holds bytes read but not yet returned. WaitExit
 * reaps the child and keeps its wait status in status_. Signal, Running, WaitStderrLine and the
 * destructor all go through WaitExit, so once status_ is set the child is not waited on or
 * signalled again. The destructor ends a child that is still running and deletes the stderr file.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace telvaro::testing_support {

namespace {

constexpr std::chrono::milliseconds kExitPoll{10};

// mkstemp makes a unique empty file that is closed at once, because the child opens it again by
// path. TMPDIR is used when set and not empty; otherwise /tmp.
std::string TempPath() {
  const char* dir = std::getenv("TMPDIR");
  std::string path =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/child-stderr-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("cannot create a file for a child's stderr");
  close(fd);
  return path;
}

// Ours with `extra` put in, each replacing a variable of the same name.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    // The name keeps its '=', so an extra "HOME=/x" replaces HOME but leaves HOMEDIR alone.
    const std::string name = variable.substr(0, variable.find('=') + 1);
    bool replaced = false;
    for (const std::string& e : extra) replaced = replaced || e.rfind(name, 0) == 0;
    if (!replaced) result.push_back(variable);
  }
  // Extra entries are appended as given, after the inherited ones they did not replace.
  result.insert(result.end(), extra.begin(), extra.end());
  return result;
}

// The pointers point into the strings' own buffers, so the strings must outlive them and stay
// unchanged. The trailing null ends argv or envp.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& environment)
    : stderrPath_(TempPath()) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("cannot create a pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child runs these actions in order: the pipe's write end becomes fd 1, both pipe ends are
  // closed, and the stderr file, already made by mkstemp, is opened truncated as fd 2.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath_.c_str(), O_WRONLY | O_TRUNC,
                                   0);
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings = Environment(environment);
  std::vector<char*> argv = Pointers(argvStrings);
  std::vector<char*> envp = Pointers(envStrings);
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, read returns end of file once the child's copy is closed
  // too.
  close(out[1]);
  stdout_ = out[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    // SIGTERM is tried first, waiting with WaitExit's default timeout; if no status arrives,
    // SIGKILL follows with a blocking wait.
    if (!Signal(SIGTERM)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (stdout_ >= 0) close(stdout_);
  unlink(stderrPath_.c_str());
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Loops until a whole line is buffered. The time left is rounded up, so a remainder under a
  // millisecond still polls for 1 ms instead of 0.
  while (pending_.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{stdout_, POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left.count()));
    // An interrupted poll is retried with the time then left.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[256];
    const ssize_t n = read(stdout_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;  // end of file: the child is gone
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
  const std::size_t newline = pending_.find('\n');
  // The line is returned without its newline; anything after it stays in pending_ for the next
  // call.
  std::string line = pending_.substr(0, newline);
  pending_.erase(0, newline + 1);
  return line;
}

std::string ChildProcess::RestOfStdout(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{stdout_, POLLIN, 0};
    // Stops at the deadline, on a poll that times out or fails, or at end of file. It then hands
    // back and empties everything buffered, including a last line with no newline.
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[256];
    const ssize_t n = read(stdout_, chunk, sizeof chunk);
    if (n <= 0) break;
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
  return std::exchange(pending_, {});
}

std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int status = 0;
    // Polls without blocking every 10 ms; a zero timeout checks once.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kExitPoll);
  }
  return status_;
}

std::optional<int> ChildProcess::Signal(int signal) {
  // Once status_ is set, pid_ is no longer signalled.
  if (!status_) kill(pid_, signal);
  return WaitExit();
}

// A child found to have exited is reaped here as well.
bool ChildProcess::Running() {
  return !WaitExit(std::chrono::milliseconds(0));
}

std::string ChildProcess::Stderr() const {
  std::ifstream file(stderrPath_);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// An empty prefix keeps every line.
std::vector<std::string> ChildProcess::StderrLines(const std::string& prefix) const {
  std::istringstream text(Stderr());
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> ChildProcess::WaitStderrLine(const std::regex& line,
                                                      std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The child is looked at before its stderr is read: once gone, all it wrote is read.
    const bool gone = !Running();
    for (const std::string& l : StderrLines("")) {
      std::smatch match;
      // Returns the whole match followed by its groups. An empty vector means nothing matched
      // before the deadline or the child's exit.
      if (std::regex_match(l, match, line)) return {match.begin(), match.end()};
    }
    if (gone || std::chrono::steady_clock::now() >= deadline) return {};
    std::this_thread::sleep_for(kExitPoll);
  }
}

bool ExitedWith(const std::optional<int>& status, int code) {
  // False when there is no status or the child ended by a signal.
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

}  // namespace telvaro::testing_support
