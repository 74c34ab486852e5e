// The Windows figures under wine, each beside a bare Win32 reference in the same run:
// start-up to the window shown and peak memory against a bare window with one Japanese
// label and one button; CPU at 1 Hz, reply to CSV line and the CPU that each stray datagram
// costs during polling against a bare Winsock poll loop.
// Wine adds its own costs, so only the ratios count. Printed, never asserted. Run by
// bench/windows/run-bench.sh on an X server with openbox, WINEPREFIX set.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/FakeModule.h"

namespace {

using namespace std::chrono_literals;

struct Options {
  std::string wine64, telvaro, bare, poll;
  std::string mainTitle;  // with the version the build was made with
  int simPort = 0;
  pid_t serverPid = -1;  // the wine server, whose work for the program counts too
  int starts = 10;
  int cpuSeconds = 60;
  int turns = 30;
  int strayRate = 1000;   // strays a second for the cost figure, below the rate wine loses at
  int floodSeconds = 10;  // each flood's length
  std::string only;       // "flood": that figure alone
};

constexpr char kBareTitle[] = "Bare window";

// A wine program as a child, in `folder`; ended by SIGKILL when it goes.
class WineProcess {
 public:
  WineProcess(const Options& options, const std::vector<std::string>& args,
              const std::string& folder) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(folder.c_str()) != 0) ::_exit(127);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(options.wine64.c_str()));
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(options.wine64.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~WineProcess() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  WineProcess(const WineProcess&) = delete;
  WineProcess& operator=(const WineProcess&) = delete;
  pid_t Pid() const { return pid_; }
  bool Running() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// The X window of that title once it shows; empty after 30 s.
std::string WaitWindow(const char* title) {
  const std::int64_t end = bench::NowNs() + 30'000'000'000;
  while (bench::NowNs() < end) {
    std::string id =
        Output(std::string("xdotool search --onlyvisible --name '^") + title + "$' 2>/dev/null");
    if (!id.empty()) return id.substr(0, id.find('\n'));
    std::this_thread::sleep_for(5ms);
  }
  return {};
}

void Click(const std::string& window, int x, int y) {
  const std::string command = "xdotool mousemove --window " + window + " " + std::to_string(x) +
                              " " + std::to_string(y) + " click 1";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "xdotool failed\n");
}

// The folder the program runs in, with its INI pointing at `port` on loopback.
std::string Folder(const bench::TempDir& work, const char* name, const Options& options, int port) {
  const std::string folder = work / name;
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(options.telvaro, folder + "/Telvaro.exe",
                             std::filesystem::copy_options::overwrite_existing);
  bench::WriteLoopbackIni(folder + "/Telvaro.ini", port, 1, 500, 10);
  return folder;
}

void StartUpAndMemory(const Options& options, const bench::TempDir& work) {
  const std::string folder = Folder(work, "start", options, options.simPort);
  std::vector<double> telvaroMs, bareMs, telvaroKb, bareKb;
  for (int i = 0; i < options.starts; ++i) {
    for (const bool telvaro : {true, false}) {
      const std::int64_t start = bench::NowNs();
      WineProcess process(options, {telvaro ? folder + "/Telvaro.exe" : options.bare}, folder);
      if (WaitWindow(telvaro ? options.mainTitle.c_str() : kBareTitle).empty()) {
        throw std::runtime_error("no window shown");
      }
      (telvaro ? telvaroMs : bareMs).push_back(static_cast<double>(bench::NowNs() - start) / 1e6);
      std::this_thread::sleep_for(500ms);
      (telvaro ? telvaroKb : bareKb)
          .push_back(static_cast<double>(bench::StatusKb(process.Pid(), "VmHWM")));
    }
  }
  bench::PrintRow("wine: start-up to the window shown (median)", bench::Summarize(telvaroMs).median,
                  bench::Summarize(bareMs).median, "ms", "<= 1.20");
  bench::PrintRow("wine: peak resident memory (median)", bench::Summarize(telvaroKb).median / 1024,
                  bench::Summarize(bareKb).median / 1024, "MB", "<= 1.20");
}

struct Cpu {
  double process = 0, withServer = 0;  // milliseconds of CPU a second
};

Cpu MeasureCpu(pid_t pid, pid_t server, int seconds) {
  const std::int64_t process0 = bench::CpuNs(pid);
  const std::int64_t server0 = server > 0 ? bench::CpuNs(server) : 0;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double process = static_cast<double>(bench::CpuNs(pid) - process0) / 1e6 / seconds;
  const double all =
      process +
      (server > 0 ? static_cast<double>(bench::CpuNs(server) - server0) / 1e6 / seconds : 0);
  return {process, all};
}

void CpuAtOneHertz(const Options& options, const bench::TempDir& work) {
  const std::string folder = Folder(work, "cpu", options, options.simPort);
  Cpu telvaro, bare;
  {
    WineProcess process(options, {folder + "/Telvaro.exe"}, folder);
    const std::string window = WaitWindow(options.mainTitle.c_str());
    if (window.empty()) throw std::runtime_error("no main window");
    Click(window, 194, 56);  // 実行
    std::this_thread::sleep_for(2s);
    telvaro = MeasureCpu(process.Pid(), options.serverPid, options.cpuSeconds);
  }
  {
    WineProcess process(
        options,
        {options.poll, std::to_string(options.simPort), std::to_string(options.cpuSeconds + 5)},
        folder);
    std::this_thread::sleep_for(2s);
    bare = MeasureCpu(process.Pid(), options.serverPid, options.cpuSeconds);
  }
  bench::PrintRow("wine: CPU polling at 1 Hz, the process", telvaro.process, bare.process, "ms/s",
                  "<= 1.30");
  bench::PrintRow("wine: CPU polling at 1 Hz, with the wine server", telvaro.withServer,
                  bare.withServer, "ms/s", "<= 1.30");
}

// A datagram socket bound to a free port of 127.0.0.1; sets `port`.
int LoopbackSocket(int& port) {
  const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return socket;
}

// The module's side of one poller: every request it sends is answered after a pause, and
// timed from the reply until a CSV file of the folder is closed after writing.
std::vector<double> ReplyToLine(const Options& options, const std::string& folder,
                                const std::vector<std::string>& args, bool pressRun, int& port) {
  const int socket = LoopbackSocket(port);
  bench::WriteLoopbackIni(folder + "/Telvaro.ini", port, 1, 500, 10);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ::inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE);

  std::vector<std::string> command = args;
  if (!pressRun) command.push_back(std::to_string(port));
  if (!pressRun) command.push_back(std::to_string(options.turns + 10));
  WineProcess process(options, command, folder);
  if (pressRun) {
    const std::string window = WaitWindow(options.mainTitle.c_str());
    if (window.empty()) throw std::runtime_error("no main window");
    Click(window, 194, 56);
  }
  std::vector<double> latencies;
  for (int turn = 0; turn < options.turns + 1; ++turn) {
    pollfd ready{socket, POLLIN, 0};
    if (::poll(&ready, 1, 30'000) <= 0) throw std::runtime_error("no request came");
    std::uint8_t request[64];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    if (::recvfrom(socket, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from),
                   &fromLength) != 21) {
      throw std::runtime_error("not a request");
    }
    std::uint8_t reply[64];
    const int replyLength = bench::BuildReply(request, 10, reply);
    // The poller is back in its wait before the reply comes, as between two polls.
    std::this_thread::sleep_for(20ms);
    alignas(inotify_event) char events[4096];
    while (::read(watch, events, sizeof events) > 0) {
    }
    const std::int64_t sent = bench::NowNs();
    ::sendto(socket, reply, static_cast<std::size_t>(replyLength), 0,
             reinterpret_cast<sockaddr*>(&from), fromLength);
    bool closed = false;
    // Spins rather than sleeps: the module's own wake-up is no part of the poller's time.
    while (!closed && bench::NowNs() < sent + 5'000'000'000) {
      const ssize_t got = ::read(watch, events, sizeof events);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        const std::string name = event->len > 0 ? event->name : "";
        if (name.size() > 4 && name.substr(name.size() - 4) == ".csv") closed = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (!closed) throw std::runtime_error("no line reached the log");
    // The first line also creates the file: left out.
    if (turn > 0) latencies.push_back(static_cast<double>(bench::NowNs() - sent) / 1000.0);
  }
  ::close(watch);
  ::close(socket);
  return latencies;
}

void ReplyToCsvLine(const Options& options, const bench::TempDir& work) {
  int port = 0;
  const std::string telvaroFolder = Folder(work, "latency-telvaro", options, 1);
  const std::vector<double> telvaro =
      ReplyToLine(options, telvaroFolder, {telvaroFolder + "/Telvaro.exe"}, true, port);
  const std::string bareFolder = work / "latency-bare";
  std::filesystem::create_directories(bareFolder);
  const std::vector<double> bare = ReplyToLine(options, bareFolder, {options.poll}, false, port);
  bench::PrintRow("wine: reply arrival -> CSV line closed (median)",
                  bench::Summarize(telvaro).median, bench::Summarize(bare).median, "us", "<= 1.30");
}

// The module's side for a stray flood: answers every request of one poller at once and,
// from a socket of its own, sends `rate` stray datagrams a second to the poller's port,
// paced by the millisecond, of `sizes` bytes in turn. What the poller and the wine server
// spend during the flood beyond what polling alone costs is the strays' cost.
class FloodModule {
 public:
  explicit FloodModule(std::vector<std::size_t> sizes)
      : module_(LoopbackSocket(port_)), sizes_(std::move(sizes)) {}
  ~FloodModule() {
    ::close(module_);
    ::close(stray_);
  }
  FloodModule(const FloodModule&) = delete;
  FloodModule& operator=(const FloodModule&) = delete;

  int Port() const { return port_; }
  int Answered() const { return answered_; }
  bool Heard() const { return poller_.sin_port != 0; }
  int PollerPort() const { return ntohs(poller_.sin_port); }
  std::int64_t StraysSent() const { return strays_; }

  // For `seconds`, or with `untilHeard` until the first request: answers every request
  // when `answer`, and sends `rate` strays a second to the poller.
  void Serve(double seconds, int rate = 0, bool answer = true, bool untilHeard = false) {
    const std::int64_t start = bench::NowNs();
    const std::int64_t end = start + static_cast<std::int64_t>(seconds * 1e9);
    std::int64_t sent = 0;
    const std::string bytes(*std::max_element(sizes_.begin(), sizes_.end()), 's');
    while (bench::NowNs() < end && !(untilHeard && Heard())) {
      const std::int64_t due = (bench::NowNs() - start) * rate / 1'000'000'000;
      for (; Heard() && sent < due; ++sent) {
        ::sendto(stray_, bytes.data(), sizes_[static_cast<std::size_t>(sent) % sizes_.size()], 0,
                 reinterpret_cast<const sockaddr*>(&poller_), sizeof poller_);
      }
      pollfd ready{module_, POLLIN, 0};
      if (::poll(&ready, 1, 1) <= 0) continue;
      std::uint8_t request[64];
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      if (::recvfrom(module_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from),
                     &fromLength) != 21 ||
          !answer) {
        continue;
      }
      poller_ = from;
      std::uint8_t reply[64];
      const int length = bench::BuildReply(request, 10, reply);
      ::sendto(module_, reply, static_cast<std::size_t>(length), 0,
               reinterpret_cast<const sockaddr*>(&from), fromLength);
      ++answered_;
    }
    strays_ += sent;
  }

 private:
  int port_ = 0;
  int module_;
  std::vector<std::size_t> sizes_;
  int stray_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in poller_{};
  int answered_ = 0;
  std::int64_t strays_ = 0;
};

// What the kernel dropped at the poller's socket for want of room, so far: the 13th field
// of its row in /proc/net/udp.
long Dropped(int port) {
  std::ifstream table("/proc/net/udp");
  long drops = 0;
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::vector<std::string> field;
    for (std::string word; fields >> word;) field.push_back(word);
    if (field.size() < 13 || field[1].size() < 5) continue;
    if (std::strtol(field[1].substr(field[1].find(':') + 1).c_str(), nullptr, 16) != port) continue;
    drops = std::atol(field[12].c_str());
  }
  return drops;
}

int CountLines(const std::string& folder) {
  int lines = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".csv") continue;
    std::FILE* file = std::fopen(entry.path().c_str(), "rb");
    if (file == nullptr) continue;
    for (int c; (c = std::fgetc(file)) != EOF;) lines += c == '\n';
    std::fclose(file);
  }
  return lines;
}

struct FloodResult {
  double usPerStray = 0;               // CPU per stray read, the process and the wine server
  double usInProcess = 0;              // the process's share of it
  std::int64_t sent = 0, dropped = 0;  // strays, and datagrams the kernel dropped
  int answered = 0;                    // requests answered from the flood's start
  int logged = 0;                      // lines logged meanwhile
};

FloodResult StrayFlood(const Options& options, const std::string& folder,
                       std::vector<std::string> command, bool pressRun, int rate,
                       const std::vector<std::size_t>& sizes) {
  FloodModule module(sizes);
  bench::WriteLoopbackIni(folder + "/Telvaro.ini", module.Port(), 1, 500, 10);
  constexpr int kIdleSeconds = 5;
  if (!pressRun) command.push_back(std::to_string(module.Port()));
  if (!pressRun) command.push_back(std::to_string(kIdleSeconds + options.floodSeconds + 40));
  WineProcess process(options, command, folder);
  if (pressRun) {
    const std::string window = WaitWindow(options.mainTitle.c_str());
    if (window.empty()) throw std::runtime_error("no main window");
    Click(window, 194, 56);  // 実行
  }
  module.Serve(30, 0, true, true);
  if (!module.Heard()) throw std::runtime_error("no request came");
  module.Serve(2);
  auto cpu = [&] { return bench::CpuNs(process.Pid()) + bench::CpuNs(options.serverPid); };
  const std::int64_t idle0 = cpu();
  const std::int64_t idleProcess0 = bench::CpuNs(process.Pid());
  module.Serve(kIdleSeconds);
  const double idle = static_cast<double>(cpu() - idle0);
  const double idleProcess = static_cast<double>(bench::CpuNs(process.Pid()) - idleProcess0);
  const int answered0 = module.Answered();
  const int logged0 = CountLines(folder);
  const std::int64_t process0 = bench::CpuNs(process.Pid());
  const std::int64_t flood0 = cpu();
  const long dropped0 = Dropped(module.PollerPort());
  module.Serve(options.floodSeconds, rate);
  const double flood = static_cast<double>(cpu() - flood0);
  const double inProcess = static_cast<double>(bench::CpuNs(process.Pid()) - process0);
  const long dropped = Dropped(module.PollerPort()) - dropped0;
  // The last replies get their time; requests after that go unanswered.
  module.Serve(1.5);
  const int answered = module.Answered() - answered0;
  module.Serve(0.5, 0, false);
  FloodResult result;
  result.sent = module.StraysSent();
  result.dropped = dropped;
  const double read = static_cast<double>(std::max<std::int64_t>(1, result.sent - dropped));
  result.usPerStray = (flood - idle * options.floodSeconds / kIdleSeconds) / 1000.0 / read;
  result.usInProcess =
      (inProcess - idleProcess * options.floodSeconds / kIdleSeconds) / 1000.0 / read;
  result.answered = answered;
  result.logged = CountLines(folder) - logged0;
  return result;
}

void StrayFloods(const Options& options, const bench::TempDir& work) {
  // One size shows one status text all through; sizes in turn change it at every stray.
  const struct {
    const char* name;
    std::vector<std::size_t> sizes;
  } kinds[] = {{"10 bytes", {10}},
               {"64, 512, 1500, 2047 and 3000 bytes in turn", {64, 512, 1500, 2047, 3000}}};
  for (const auto& kind : kinds) {
    const std::string telvaroFolder = Folder(work, "flood-telvaro", options, 1);
    const std::string bareFolder = work / "flood-bare";
    std::filesystem::create_directories(bareFolder);
    const FloodResult telvaro = StrayFlood(options, telvaroFolder, {telvaroFolder + "/Telvaro.exe"},
                                           true, options.strayRate, kind.sizes);
    const FloodResult bare =
        StrayFlood(options, bareFolder, {options.poll}, false, options.strayRate, kind.sizes);
    bench::PrintRow("wine: CPU per stray datagram of " + std::string(kind.name) + " at " +
                        std::to_string(options.strayRate) + "/s",
                    telvaro.usPerStray, bare.usPerStray, "us", "<= 1.30");
    // The rate that cost replies before: every one must still be logged.
    const std::string folder = Folder(work, "flood-10000", options, 1);
    const FloodResult flood =
        StrayFlood(options, folder, {folder + "/Telvaro.exe"}, true, 10'000, kind.sizes);
    std::printf(
        "wine: 10000 strays/s of %s for %d s while polling at 1 s: %d of %d replies logged, "
        "%lld of %lld strays dropped by the kernel, %.1f us of CPU per stray read (%.1f in the "
        "process)\n",
        kind.name, options.floodSeconds, flood.logged, flood.answered,
        static_cast<long long>(flood.dropped), static_cast<long long>(flood.sent), flood.usPerStray,
        flood.usInProcess);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--wine64") options.wine64 = value;
    if (name == "--telvaro") options.telvaro = value;
    if (name == "--title") options.mainTitle = value;
    if (name == "--bare") options.bare = value;
    if (name == "--poll") options.poll = value;
    if (name == "--sim-port") options.simPort = std::atoi(value.c_str());
    if (name == "--server-pid") options.serverPid = std::atoi(value.c_str());
    if (name == "--starts") options.starts = std::atoi(value.c_str());
    if (name == "--cpu-seconds") options.cpuSeconds = std::atoi(value.c_str());
    if (name == "--turns") options.turns = std::atoi(value.c_str());
    if (name == "--stray-rate") options.strayRate = std::atoi(value.c_str());
    if (name == "--flood-seconds") options.floodSeconds = std::atoi(value.c_str());
    if (name == "--only") options.only = value;
  }
  try {
    const bench::TempDir work("telvaro-wine-bench");
    if (options.only.empty()) {
      StartUpAndMemory(options, work);
      CpuAtOneHertz(options, work);
      ReplyToCsvLine(options, work);
    }
    StrayFloods(options, work);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "telvaro_wine_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
