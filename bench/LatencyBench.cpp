// Reply arrival on loopback -> the CSV line written and its file closed, through the real UDP
// endpoint, poll cycle and CSV log (and once more through the whole main window), against a
// bare socket-and-file loop written here. The variants take turns within one run.
// Usage: telvaro_latency_bench [--rounds R] [--samples N] [--pause-us P]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/FakeModule.h"
#include "core/CsvLog.h"
#include "core/PollCycle.h"
#include "platform/TApplication.h"
#include "platform/TNMUDP.h"
#include "platform/TTimer.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace {

using namespace telvaro;

constexpr long long kBigFile = 1LL << 30;
// The first lines of every pass warm caches and are not counted.
constexpr int kWarmUp = 10;

struct Scenario {
  const char* name;
  int words;
  bool bigFile;
};

const Scenario kScenarios[] = {
    {"10 words", 10, false},
    {"10 words, 1 GB CSV present", 10, true},
    {"960 words", 960, false},
};

struct Options {
  int rounds = 5;
  int samples = 200;
  std::chrono::microseconds pause{2000};
};

// A sparse gigabyte: the file is that long, the disk holds nothing of it.
void MakeBigFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || ::ftruncate(fd, kBigFile) != 0) throw std::runtime_error("no sparse " + path);
  ::close(fd);
}

std::vector<double> Counted(std::vector<double> samples) {
  if (samples.size() > kWarmUp) samples.erase(samples.begin(), samples.begin() + kWarmUp);
  return samples;
}

// The floor: what any program must do for a reply, in plain C calls.
std::vector<double> RunBareLoop(const Scenario& scenario, const Options& options) {
  bench::TempDir dir("telvaro-bench-bare");
  const std::string path = dir / "bare.csv";
  if (scenario.bigFile) MakeBigFile(path);
  bench::FakeModule module(dir.Path());
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
    throw std::runtime_error("the bare loop cannot bind 127.0.0.1");
  sockaddr_in to = local;
  to.sin_port = htons(static_cast<std::uint16_t>(module.Port()));
  const std::uint8_t request[21] = {0x50,
                                    0x00,
                                    0x00,
                                    0xFF,
                                    0xFF,
                                    0x03,
                                    0x00,
                                    0x0C,
                                    0x00,
                                    0x01,
                                    0x00,
                                    0x01,
                                    0x04,
                                    0x00,
                                    0x00,
                                    0x00,
                                    0x00,
                                    0x00,
                                    0xA8,
                                    static_cast<std::uint8_t>(scenario.words & 0xFF),
                                    static_cast<std::uint8_t>(scenario.words >> 8)};
  module.Start("bare.csv", options.samples, options.pause, {});
  static std::uint8_t datagram[2049];
  static short values[1024];
  static char line[8192];
  for (int i = 0; i < options.samples; ++i) {
    ::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 5000) <= 0) break;
    const ssize_t n = ::recvfrom(fd, datagram, sizeof datagram, 0, nullptr, nullptr);
    if (n < 11 || datagram[7] + 256 * datagram[8] + 9 != n || datagram[9] || datagram[10]) break;
    const int words = static_cast<int>((n - 11) / 2);
    for (int w = 0; w < words; ++w)
      values[w] = static_cast<short>(datagram[11 + 2 * w] | (datagram[12 + 2 * w] << 8));
    const std::time_t now = std::time(nullptr);
    std::tm local_time{};
    localtime_r(&now, &local_time);
    int length = std::snprintf(line, sizeof line, "%4.4d-%2.2d-%2.2d,%2.2d:%2.2d:%2.2d,",
                               local_time.tm_year + 1900, local_time.tm_mon + 1, local_time.tm_mday,
                               local_time.tm_hour, local_time.tm_min, local_time.tm_sec);
    char* at = line + length;
    for (int w = 0; w < words; ++w) {
      if (w) *at++ = ',';
      at = std::to_chars(at, line + sizeof line, values[w]).ptr;
    }
    length = static_cast<int>(at - line);
    line[length++] = '\r';
    line[length++] = '\n';
    const int log = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ::lseek(log, 0, SEEK_END);
    if (::write(log, line, static_cast<std::size_t>(length)) != length) break;
    ::close(log);
  }
  ::close(fd);
  std::vector<double> samples = module.Join();
  if (samples.empty()) std::fprintf(stderr, "bare loop: %s\n", module.Fault().c_str());
  return Counted(std::move(samples));
}

class NullView final : public IMonitorView {
 public:
  void SetStatusText(const std::string& text) override { status = text; }
  void SetRunningIndicatorVisible(bool) override {}
  void SetRunEnabled(bool) override {}
  void SetStopEnabled(bool) override {}
  std::string status;
};

// Runs the event loop while the module serves; each served line asks for the next request.
std::vector<double> Serve(bench::FakeModule& module, const std::string& fileName,
                          const Options& options, const std::function<void()>& start,
                          const std::function<void()>& next) {
  QObject context;
  QEventLoop loop;
  module.Start(fileName, options.samples, options.pause, [&](bool more) {
    QMetaObject::invokeMethod(
        &context,
        [&, more] {
          if (more)
            next();
          else
            loop.quit();
        },
        Qt::QueuedConnection);
  });
  start();
  loop.exec();
  std::vector<double> samples = module.Join();
  if (samples.empty()) std::fprintf(stderr, "%s: %s\n", fileName.c_str(), module.Fault().c_str());
  return Counted(std::move(samples));
}

TMonitorSettings LoopbackSettings(int port, int words) {
  TMonitorSettings settings;
  settings.IPAddress = "127.0.0.1";  // never the default module address
  settings.PortNo = port;
  settings.Interval = 0;  // the module asks for every next request
  settings.TimeOut = 5000;
  settings.DeviceNum = words;
  return settings;
}

// The endpoint, both timers, the cycle and the log, as the main window wires them.
std::vector<double> RunCycle(const Scenario& scenario, const Options& options) {
  bench::TempDir dir("telvaro-bench-cycle");
  const std::string path = dir / "cycle.csv";
  if (scenario.bigFile) MakeBigFile(path);
  bench::FakeModule module(dir.Path());
  const TMonitorSettings settings = LoopbackSettings(module.Port(), scenario.words);
  TTimer intervalTimer;
  TTimer replyTimer;
  TNMUDP endpoint;
  NullView view;
  SystemClock clock;
  CsvLog log(path, clock);
  PollCycle cycle(settings, intervalTimer, replyTimer, endpoint, view, log);
  intervalTimer.OnTimer = [&] { cycle.IntervalTick(); };
  replyTimer.OnTimer = [&] { cycle.ReplyTimeout(); };
  endpoint.OnDataReceived = [&](int count, const std::string& address, int port) {
    cycle.DatagramArrived(count, address, port);
  };
  return Serve(
      module, "cycle.csv", options, [&] { cycle.Run(); }, [&] { cycle.IntervalTick(); });
}

// The whole main window on the display, its status line included.
std::vector<double> RunMainWindow(const Scenario& scenario, const Options& options) {
  bench::TempDir dir("telvaro-bench-window");
  bench::FakeModule module(dir.Path());
  const std::string ini = dir / "Telvaro.ini";
  bench::WriteLoopbackIni(ini, module.Port(), 0, 5000, scenario.words);
  char previous[4096];
  if (!::getcwd(previous, sizeof previous) || ::chdir(dir.Path().c_str()) != 0)
    throw std::runtime_error("cannot enter " + dir.Path());
  std::vector<double> samples;
  {
    TForm1Options formOptions;
    formOptions.iniPath = ini;
    formOptions.resolver = [](const std::string&) { return std::optional<std::uint32_t>(); };
    TForm1 form1(formOptions);
    TForm2 form2(&form1);
    TForm3 form3(&form1);
    if (form1.Settings().IPAddress != "127.0.0.1") throw std::runtime_error("not loopback");
    if (scenario.bigFile) MakeBigFile(form1.LogFileName());
    form1.show();
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
    samples = Serve(
        module, form1.LogFileName(), options, [&] { form1.Button2Click(); },
        [&] { form1.Timer1Timer(); });
  }
  if (::chdir(previous) != 0) throw std::runtime_error("cannot go back");
  return samples;
}

Options Parse(int argc, char* argv[]) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--rounds")
      options.rounds = std::max(1, value);
    else if (name == "--samples")
      options.samples = std::max(kWarmUp + 1, value);
    else if (name == "--pause-us")
      options.pause = std::chrono::microseconds(std::max(0, value));
  }
  return options;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  TApplication application(QStringLiteral("Telvaro"));
  const Options options = Parse(argc, argv);
  std::printf("reply -> line closed, median of %d x %d samples each, %lld us between polls, %s\n",
              options.rounds, options.samples - kWarmUp,
              static_cast<long long>(options.pause.count()),
              qPrintable(QGuiApplication::platformName()));
  std::map<std::string, std::vector<double>> bare, cycle, window;
  try {
    for (int round = 0; round < options.rounds; ++round) {
      for (const Scenario& scenario : kScenarios) {
        auto add = [](std::vector<double>& to, const std::vector<double>& from) {
          to.insert(to.end(), from.begin(), from.end());
        };
        add(bare[scenario.name], RunBareLoop(scenario, options));
        add(cycle[scenario.name], RunCycle(scenario, options));
        add(window[scenario.name], RunMainWindow(scenario, options));
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "latency bench: %s\n", error.what());
    return 1;
  }
  int failed = 0;
  for (const Scenario& scenario : kScenarios) {
    const bench::Summary reference = bench::Summarize(bare[scenario.name]);
    const bench::Summary core = bench::Summarize(cycle[scenario.name]);
    const bench::Summary whole = bench::Summarize(window[scenario.name]);
    if (!reference.count || !core.count || !whole.count) ++failed;
    bench::PrintRow(std::string("reply->line ") + scenario.name + ": endpoint+cycle+log",
                    core.median, reference.median, "us", "goal <= 1.30");
    bench::PrintRow(std::string("reply->line ") + scenario.name + ": main window", whole.median,
                    reference.median, "us", "goal <= 1.30");
    std::printf("    p10..p90: bare %.1f..%.1f, cycle %.1f..%.1f, window %.1f..%.1f us\n",
                reference.p10, reference.p90, core.p10, core.p90, whole.p10, whole.p90);
  }
  return failed ? 1 : 0;
}
