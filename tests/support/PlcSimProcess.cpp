#include "PlcSimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace telvaro::testing_support {

namespace {

constexpr std::chrono::milliseconds kExitPoll{10};

std::string TempPath() {
  const char* dir = std::getenv("TMPDIR");
  std::string path =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/plcsim-stderr-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("cannot create a file for the simulator's stderr");
  close(fd);
  return path;
}

}  // namespace

PlcSimProcess::PlcSimProcess(const std::vector<std::string>& args) : stderrPath_(TempPath()) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("cannot create a pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath_.c_str(), O_WRONLY | O_TRUNC,
                                   0);
  std::vector<std::string> argvStrings{PLCSIM_PATH};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int rc = posix_spawn(&pid_, PLCSIM_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  stdout_ = out[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " PLCSIM_PATH);
  }
}

PlcSimProcess::~PlcSimProcess() {
  if (pid_ > 0 && !status_) {
    if (!Signal(SIGTERM)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (stdout_ >= 0) close(stdout_);
  unlink(stderrPath_.c_str());
}

std::optional<std::string> PlcSimProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pending_.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{stdout_, POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[256];
    const ssize_t n = read(stdout_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;  // end of file: the child is gone
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
  const std::size_t newline = pending_.find('\n');
  std::string line = pending_.substr(0, newline);
  pending_.erase(0, newline + 1);
  return line;
}

std::string PlcSimProcess::RestOfStdout(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{stdout_, POLLIN, 0};
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[256];
    const ssize_t n = read(stdout_, chunk, sizeof chunk);
    if (n <= 0) break;
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
  return std::exchange(pending_, {});
}

std::optional<int> PlcSimProcess::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kExitPoll);
  }
  return status_;
}

std::optional<int> PlcSimProcess::Signal(int signal) {
  if (!status_) kill(pid_, signal);
  return WaitExit();
}

std::string PlcSimProcess::Stderr() const {
  std::ifstream file(stderrPath_);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> PlcSimProcess::StderrLines(const std::string& prefix) const {
  std::istringstream text(Stderr());
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

RunningSim::RunningSim(const std::vector<std::string>& extra)
    : process_([&] {
        std::vector<std::string> args{"--port", "0", "--lifetime", "30"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
      }()) {
  line_ = process_.ReadLine().value_or("");
  static const std::regex kListening(R"(telvaro-plcsim listening on 127\.0\.0\.1:([0-9]+))");
  std::smatch match;
  if (std::regex_match(line_, match, kListening)) {
    port_ = static_cast<std::uint16_t>(std::stoul(match[1].str()));
  }
}

bool ExitedWith(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

}  // namespace telvaro::testing_support
