// The real program beside its references, on the X server named by DISPLAY: start-up to the
// main window mapped and peak resident memory against a bare Qt window, and CPU while polling
// at 1 Hz against the simulator it polls. Every run of the program first gets an INI file
// beside its copy that points at the simulator on 127.0.0.1.
// Usage: telvaro_app_bench --telvaro EXE --bare EXE --sim-port N --sim-pid PID --other-sim-port N
//                          [--starts N] [--cpu-seconds S]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BareLine.h"
#include "bench/BenchSupport.h"

namespace {

using namespace std::chrono_literals;

struct Options {
  std::string telvaro, bare;
  int simPort = 0;
  int otherSimPort = 0;  // a simulator of its own for the bare poll loop
  pid_t simPid = 0;
  int starts = 10;
  int cpuSeconds = 60;
};

// Sees top-level windows being mapped, and whose they are.
class MapWatcher {
 public:
  MapWatcher() {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) throw std::runtime_error("no X display");
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    const char name[] = "_NET_WM_PID";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
    pidAtom_ = atom ? atom->atom : XCB_NONE;
    std::free(atom);
    xcb_flush(connection_);
  }
  ~MapWatcher() { xcb_disconnect(connection_); }

  // When the status caption (at 22, 21 in both windows) first shows ink on a light ground:
  // the first frame is on the screen. 0 after five seconds.
  std::int64_t WaitPainted(xcb_window_t window) {
    const std::int64_t deadline = bench::NowNs() + 5'000'000'000;
    while (bench::NowNs() < deadline) {
      xcb_get_image_reply_t* image = xcb_get_image_reply(
          connection_,
          xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 22, 21, 54, 12, ~0u),
          nullptr);
      bool light = false, dark = false;
      if (image) {
        const std::uint8_t* pixel = xcb_get_image_data(image);
        const int bytes = xcb_get_image_data_length(image);
        for (int at = 0; at + 2 < bytes; at += 4) {
          const int luma = (pixel[at] + pixel[at + 1] + pixel[at + 2]) / 3;
          light = light || luma > 0xC0;
          dark = dark || luma < 0x60;
        }
        std::free(image);
      }
      if (light && dark) return bench::NowNs();
      std::this_thread::sleep_for(200us);
    }
    return 0;
  }

  // The window that process maps first, and when it was seen; 0 after ten seconds.
  xcb_window_t WaitMapped(pid_t pid, std::int64_t& seenNs) {
    const std::int64_t deadline = bench::NowNs() + 10'000'000'000;
    while (bench::NowNs() < deadline) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const std::int64_t now = bench::NowNs();
        xcb_window_t window = 0;
        if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
          window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
        }
        std::free(event);
        if (window != 0 && PidOf(window) == pid) {
          seenNs = now;
          return window;
        }
      }
      pollfd ready{xcb_get_file_descriptor(connection_), POLLIN, 0};
      ::poll(&ready, 1, 100);
    }
    return 0;
  }

 private:
  pid_t PidOf(xcb_window_t window) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    pid_t pid = 0;
    if (reply && xcb_get_property_value_length(reply) == 4) {
      pid = static_cast<pid_t>(*static_cast<std::uint32_t*>(xcb_get_property_value(reply)));
    }
    std::free(reply);
    return pid;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_;
  xcb_atom_t pidAtom_;
};

pid_t Launch(const std::string& exe, const std::string& folder,
             std::vector<std::string> arguments = {}) {
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  if (pid < 0) throw std::runtime_error("cannot start " + exe);
  return pid;
}

void End(pid_t pid) {
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Ends the process when it goes out of scope, whatever happened.
class Running {
 public:
  explicit Running(pid_t pid) : pid_(pid) {}
  ~Running() { End(pid_); }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_;
};

// The least a program must do to poll at 1 Hz: send, wait for the reply up to the timeout,
// format the line, open, append, close, sleep to the next second. Runs in a child process.
pid_t StartBarePoller(int port, int seconds, const std::string& folder) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::uint8_t request[21] = {0x50, 0, 0, 0xFF, 0xFF, 3, 0, 0x0C, 0,  1, 0,
                                    1,    4, 0, 0,    0,    0, 0, 0xA8, 10, 0};
  const std::string path = folder + "/bare.csv";
  std::uint8_t datagram[2049];
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (int i = 0; i < seconds; ++i) {
    ::sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 500) == 1) {
      const ssize_t n = ::recvfrom(fd, datagram, sizeof datagram, 0, nullptr, nullptr);
      if (n >= 11 && !bench_bare::AppendBareLine(path.c_str(), datagram, n)) break;
    }
    next.tv_sec += 1;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
  ::_exit(0);
}

void Click(xcb_window_t window, int x, int y) {
  const std::string id = std::to_string(window);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("xdotool", "xdotool", "mousemove", "--window", id.c_str(), std::to_string(x).c_str(),
             std::to_string(y).c_str(), "click", "1", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::waitpid(pid, nullptr, 0);
}

// The program runs from a copy in a folder of its own, beside its INI file.
class ProgramFolder {
 public:
  ProgramFolder(const std::string& telvaro, int simPort) : simPort_(simPort) {
    std::filesystem::copy_file(telvaro, dir_ / "Telvaro");
  }
  pid_t Launch() {
    // Rewritten before every start: the program's close may have saved over it.
    bench::WriteLoopbackIni(dir_ / "Telvaro.ini", simPort_, 1, 500, 10);
    return ::Launch(dir_ / "Telvaro", dir_.Path());
  }
  long CsvLines() const {
    long lines = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      if (entry.path().extension() != ".csv") continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) ++lines;
    }
    return lines;
  }

 private:
  bench::TempDir dir_{"telvaro-bench-app"};
  int simPort_;
};

double Milliseconds(std::int64_t ns) {
  return static_cast<double>(ns) / 1e6;
}

int Run(const Options& options) {
  MapWatcher watcher;
  ProgramFolder program(options.telvaro, options.simPort);
  bench::TempDir bareDir("telvaro-bench-bare");

  // Start-up: taking turns, the first of each a warm-up. Beside Telvaro and the bare window,
  // the bare window once sizing its caption before it shows and once asking for the
  // designed face, which this system lacks: the two costs the forms add on top of it.
  const std::vector<std::string> variants[] = {{}, {}, {"--measure"}, {"--designed-face"}};
  constexpr int kKinds = 4;
  std::vector<double> mapped[kKinds], painted[kKinds], cpu[kKinds];
  for (int i = 0; i <= options.starts; ++i) {
    for (int kind = 0; kind < kKinds; ++kind) {
      const std::int64_t before = bench::NowNs();
      Running process(kind == 0 ? program.Launch()
                                : Launch(options.bare, bareDir.Path(), variants[kind]));
      std::int64_t seen = 0;
      const xcb_window_t window = watcher.WaitMapped(process.Pid(), seen);
      const std::int64_t ranUntilMapped = bench::CpuNs(process.Pid());
      const std::int64_t drawn = window ? watcher.WaitPainted(window) : 0;
      if (window == 0 || drawn == 0) {
        std::fprintf(stderr, "app bench: no window %s by %s\n", window ? "painted" : "mapped",
                     kind ? "the bare window" : "Telvaro");
        return 1;
      }
      if (i == 0) continue;
      mapped[kind].push_back(Milliseconds(seen - before));
      painted[kind].push_back(Milliseconds(drawn - before));
      cpu[kind].push_back(Milliseconds(ranUntilMapped));
    }
  }

  // Polling at 1 Hz against the simulator, the bare window idle beside it.
  Running telvaro(program.Launch());
  std::int64_t seen = 0;
  const xcb_window_t window = watcher.WaitMapped(telvaro.Pid(), seen);
  if (window == 0) return 1;
  std::this_thread::sleep_for(300ms);
  Click(window, 194, 56);  // 実行
  for (int i = 0; i < 100 && program.CsvLines() == 0; ++i) std::this_thread::sleep_for(100ms);
  if (program.CsvLines() == 0) {
    std::fprintf(stderr, "app bench: Telvaro logged nothing after 実行\n");
    return 1;
  }
  Running bare(Launch(options.bare, bareDir.Path()));
  if (watcher.WaitMapped(bare.Pid(), seen) == 0) return 1;
  Running poller(StartBarePoller(options.otherSimPort, options.cpuSeconds + 5, bareDir.Path()));
  bench::TempDir qtPollerDir("telvaro-bench-qtpoll");
  Running qtPoller(
      Launch(options.bare, qtPollerDir.Path(), {"--poll", std::to_string(options.otherSimPort)}));
  if (watcher.WaitMapped(qtPoller.Pid(), seen) == 0) return 1;
  std::this_thread::sleep_for(2s);
  const long linesBefore = program.CsvLines();
  const std::int64_t t0 = bench::NowNs();
  const std::int64_t telvaro0 = bench::CpuNs(telvaro.Pid()), sim0 = bench::CpuNs(options.simPid),
                     bare0 = bench::CpuNs(bare.Pid()), poller0 = bench::CpuNs(poller.Pid()),
                     qtPoller0 = bench::CpuNs(qtPoller.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(options.cpuSeconds));
  const std::int64_t telvaro1 = bench::CpuNs(telvaro.Pid()), sim1 = bench::CpuNs(options.simPid),
                     bare1 = bench::CpuNs(bare.Pid()), poller1 = bench::CpuNs(poller.Pid()),
                     qtPoller1 = bench::CpuNs(qtPoller.Pid());
  const double span = static_cast<double>(bench::NowNs() - t0);
  const long lines = program.CsvLines() - linesBefore;
  const double telvaroHwm = static_cast<double>(bench::StatusKb(telvaro.Pid(), "VmHWM")) / 1024;
  const double bareHwm = static_cast<double>(bench::StatusKb(bare.Pid(), "VmHWM")) / 1024;

  const auto medianOf = [](const std::vector<double>& samples) {
    return bench::Summarize(samples).median;
  };
  const bench::Summary a = bench::Summarize(mapped[0]), b = bench::Summarize(mapped[1]);
  bench::PrintRow("start-up to window mapped, median of " + std::to_string(a.count), a.median,
                  b.median, "ms", "goal <= 1.15");
  std::printf("    p10..p90: Telvaro %.1f..%.1f, bare window %.1f..%.1f ms\n", a.p10, a.p90, b.p10,
              b.p90);
  bench::PrintRow("  CPU time until mapped", medianOf(cpu[0]), medianOf(cpu[1]), "ms",
                  "(explains)");
  bench::PrintRow("  start-up to first frame painted", medianOf(painted[0]), medianOf(painted[1]),
                  "ms", "(explains)");
  bench::PrintRow("  mapped, vs the bare window sizing its caption", a.median, medianOf(mapped[2]),
                  "ms", "(explains)");
  bench::PrintRow("  mapped, vs that with the designed face missing", a.median, medianOf(mapped[3]),
                  "ms", "(explains)");
  bench::PrintRow("  CPU until mapped, vs that with the face missing", medianOf(cpu[0]),
                  medianOf(cpu[3]), "ms", "(explains)");
  bench::PrintRow(
      "peak RSS (VmHWM) after " + std::to_string(options.cpuSeconds) + " s polling at 1 Hz",
      telvaroHwm, bareHwm, "MB", "goal <= 1.10");
  const auto percent = [&](std::int64_t from, std::int64_t to) {
    return 100.0 * static_cast<double>(to - from) / span;
  };
  bench::PrintRow("CPU polling at 1 Hz over " + std::to_string(options.cpuSeconds) +
                      " s (% of a core), vs plcsim",
                  percent(telvaro0, telvaro1), percent(sim0, sim1), "%", "goal Telvaro <= 0.020 %");
  bench::PrintRow("  CPU polling at 1 Hz, vs a bare C poll loop", percent(telvaro0, telvaro1),
                  percent(poller0, poller1), "%", "(explains)");
  bench::PrintRow("  CPU polling at 1 Hz, vs a bare Qt window polling", percent(telvaro0, telvaro1),
                  percent(qtPoller0, qtPoller1), "%", "(explains)");
  std::printf(
      "    %ld lines logged in that time; the bare window idle beside it: %.4f %% of a core\n",
      lines, percent(bare0, bare1));
  return lines >= options.cpuSeconds / 2 ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--telvaro")
      options.telvaro = value;
    else if (name == "--bare")
      options.bare = value;
    else if (name == "--sim-port")
      options.simPort = std::atoi(value.c_str());
    else if (name == "--other-sim-port")
      options.otherSimPort = std::atoi(value.c_str());
    else if (name == "--sim-pid")
      options.simPid = std::atoi(value.c_str());
    else if (name == "--starts")
      options.starts = std::max(1, std::atoi(value.c_str()));
    else if (name == "--cpu-seconds")
      options.cpuSeconds = std::max(1, std::atoi(value.c_str()));
  }
  if (options.telvaro.empty() || options.bare.empty() || options.simPort <= 0 ||
      options.otherSimPort <= 0 || options.simPid <= 0) {
    std::fprintf(stderr,
                 "usage: telvaro_app_bench --telvaro EXE --bare EXE --sim-port N --sim-pid PID "
                 "--other-sim-port N [--starts N] [--cpu-seconds S]\n");
    return 2;
  }
  try {
    return Run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "app bench: %s\n", error.what());
    return 1;
  }
}
