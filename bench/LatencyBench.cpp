// Reply arrival on loopback -> the CSV line written and its file closed, through the real UDP
// endpoint, poll cycle and CSV log (and once more through the whole main window), against a
// bare socket-and-file loop written here (and, to explain the rest, the same loop under a Qt
// socket notifier). They take turns, reply by reply, in one run.
// Usage: telvaro_latency_bench [--turns N] [--pause-us P] [--scenario 0|1|2]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/BareLine.h"
#include "bench/BenchSupport.h"
#include "bench/FakeModule.h"
#include "core/CsvLog.h"
#include "present/Program.h"
#include "qt/TApplication.h"
#include "qt/TNMUDP.h"
#include "qt/TTimer.h"
#include "qt/Unit1.h"
#include "tests/support/FakeMainWindow.h"

namespace {

using namespace telvaro;

constexpr long long kBigFile = 1LL << 30;
// The first turns warm caches and are not counted.
constexpr int kWarmUp = 10;
constexpr int kWaitMs = 10'000;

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
  int turns = 600;
  int scenario = -1;  // all of them
  std::chrono::microseconds pause{2000};
};

// A sparse gigabyte: the file is that long, the disk holds nothing of it.
void MakeBigFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || ::ftruncate(fd, kBigFile) != 0) throw std::runtime_error("no sparse " + path);
  ::close(fd);
}

bool GoodReply(const std::uint8_t* datagram, ssize_t n) {
  return n >= 11 && datagram[7] + 256 * datagram[8] + 9 == n && !datagram[9] && !datagram[10];
}

// A UDP socket of the floor's, bound to 127.0.0.1, and the module's address at `modulePort`.
int BareSocket(int flags, int modulePort, sockaddr_in& module, const std::string& who) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | flags, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
    throw std::runtime_error(who + " cannot bind 127.0.0.1");
  module = local;
  module.sin_port = htons(static_cast<std::uint16_t>(modulePort));
  return fd;
}

// The floor: what any program must do for a reply, in plain C calls, in a thread of its own
// that sends one request each time it is asked.
class BareLoop {
 public:
  BareLoop(std::string path, int modulePort, int words) : path_(std::move(path)) {
    socket_ = BareSocket(SOCK_CLOEXEC, modulePort, module_, "the bare loop");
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
                                      static_cast<std::uint8_t>(words & 0xFF),
                                      static_cast<std::uint8_t>(words >> 8)};
    std::memcpy(request_, request, sizeof request);
    asked_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Loop(); });
  }
  ~BareLoop() {
    stop_ = true;
    Ask();
    thread_.join();
    ::close(asked_);
    ::close(socket_);
  }
  void Ask() {
    const std::uint64_t one = 1;
    if (::write(asked_, &one, sizeof one) != sizeof one) stop_ = true;
  }

 private:
  void Loop() {
    static std::uint8_t datagram[2049];
    for (;;) {
      pollfd asked{asked_, POLLIN, 0};
      std::uint64_t count = 0;
      if (::poll(&asked, 1, kWaitMs) <= 0 || ::read(asked_, &count, sizeof count) <= 0 || stop_)
        return;
      ::sendto(socket_, request_, sizeof request_, 0, reinterpret_cast<sockaddr*>(&module_),
               sizeof module_);
      pollfd ready{socket_, POLLIN, 0};
      if (::poll(&ready, 1, kWaitMs) <= 0) return;
      const ssize_t n = ::recvfrom(socket_, datagram, sizeof datagram, 0, nullptr, nullptr);
      if (!GoodReply(datagram, n)) continue;
      if (!bench_bare::AppendBareLine(path_.c_str(), datagram, n)) return;
    }
  }

  std::string path_;
  int socket_ = -1;
  int asked_ = -1;
  sockaddr_in module_{};
  std::uint8_t request_[21];
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The same in a Qt event loop: a socket notifier and nothing else, in the main thread.
class BareQtLoop : public QObject {
 public:
  BareQtLoop(std::string path, int modulePort, int words) : path_(std::move(path)) {
    socket_ = BareSocket(SOCK_NONBLOCK | SOCK_CLOEXEC, modulePort, module_, "the bare Qt loop");
    request_[19] = static_cast<std::uint8_t>(words & 0xFF);
    request_[20] = static_cast<std::uint8_t>(words >> 8);
    notifier_ = new QSocketNotifier(socket_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &BareQtLoop::Read);
  }
  ~BareQtLoop() override {
    delete notifier_;
    ::close(socket_);
  }
  void Ask() {
    ::sendto(socket_, request_, sizeof request_, 0, reinterpret_cast<sockaddr*>(&module_),
             sizeof module_);
  }

 private:
  void Read() {
    std::uint8_t datagram[2049];
    const ssize_t n = ::recvfrom(socket_, datagram, sizeof datagram, 0, nullptr, nullptr);
    if (GoodReply(datagram, n)) bench_bare::AppendBareLine(path_.c_str(), datagram, n);
  }

  std::string path_;
  int socket_ = -1;
  sockaddr_in module_{};
  std::uint8_t request_[21] = {0x50, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x0C, 0x00, 0x01, 0x00,
                               0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA8, 0x00, 0x00};
  QSocketNotifier* notifier_ = nullptr;
};

// Names the log "2004-01-03 14-05-09.csv" at its first reading, so that it stands apart
// from the main window's; every line after it reads the system's clock, as any log does.
class NamingClock final : public IClock {
 public:
  LocalTime Now() override {
    if (!named_) {
      named_ = true;
      return {2004, 1, 3, 14, 5, 9};
    }
    return system_.Now();
  }
  static constexpr const char* kLogName = "2004-01-03 14-05-09.csv";

 private:
  bool named_ = false;
  SystemClock system_;
};

// The running program without its window: endpoint, both timers, cycle and log, made the
// one way every front end makes them.
struct Cycle {
  Cycle(const std::string& iniPath, ErrorDisplay& errors)
      : program({iniPath, &clock}, intervalTimer, replyTimer, endpoint.Endpoint(), window, errors) {
    window.keep = 1;
    program.FormCreate();
    intervalTimer.OnTimer = [this] { program.IntervalTick(); };
    replyTimer.OnTimer = [this] { program.ReplyTimeout(); };
  }
  TTimer intervalTimer;
  TTimer replyTimer;
  TNMUDP endpoint;
  testing_support::FakeMainWindow window;
  NamingClock clock;
  Program program;
};

struct Result {
  std::vector<double> bare, cycle, window, qt;
};

// Turn by turn the pollers met the same conditions: the median of their ratios, turn by turn,
// is steadier than the ratio of their medians while other work comes and goes.
double PairedRatio(const std::vector<double>& telvaro, const std::vector<double>& reference) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < telvaro.size() && i < reference.size(); ++i) {
    if (reference[i] > 0) ratios.push_back(telvaro[i] / reference[i]);
  }
  return bench::Summarize(ratios).median;
}

std::vector<double> Counted(std::vector<double> samples) {
  if (samples.size() > kWarmUp) samples.erase(samples.begin(), samples.begin() + kWarmUp);
  return samples;
}

// The three pollers take turns with one module: the bare loop, the cycle alone, and the
// whole main window on the display with its status line.
Result RunScenario(const Scenario& scenario, const Options& options, TApplication& errors) {
  bench::TempDir dir("telvaro-bench-latency");
  bench::FakeModule module(dir.Path());
  bench::WriteLoopbackIni(dir / "Telvaro.ini", module.Port(), 0, 5000, scenario.words);
  char previous[4096];
  // The main window logs into the working folder.
  if (!::getcwd(previous, sizeof previous) || ::chdir(dir.Path().c_str()) != 0)
    throw std::runtime_error("cannot enter " + dir.Path());
  Result result;
  {
    TForm1Options formOptions;
    formOptions.iniPath = dir / "Telvaro.ini";
    formOptions.resolver = [](const std::string&) { return std::optional<std::uint32_t>(); };
    TForm1 form1(errors, formOptions);
    if (form1.Settings().IPAddress != "127.0.0.1") throw std::runtime_error("not loopback");
    Cycle cycle(dir / "Telvaro.ini", errors.Errors());
    BareLoop bare(dir / "bare.csv", module.Port(), scenario.words);
    BareQtLoop bareQt(dir / "qt.csv", module.Port(), scenario.words);
    if (scenario.bigFile) {
      for (const std::string& name :
           {form1.LogFileName(), std::string(NamingClock::kLogName), std::string("bare.csv")})
        MakeBigFile(dir / name);
    }
    form1.show();
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();

    QObject context;
    QEventLoop loop;
    auto inMainThread = [&](std::function<void()> call) {
      QMetaObject::invokeMethod(&context, std::move(call), Qt::QueuedConnection);
    };
    bool cycleRunning = false, windowRunning = false;
    std::vector<bench::FakeModule::Poller> pollers{
        {"bare.csv", [&] { bare.Ask(); }, {}},
        {NamingClock::kLogName,
         [&] {
           inMainThread([&] {
             if (!std::exchange(cycleRunning, true))
               cycle.program.Run();
             else
               cycle.program.IntervalTick();
           });
         },
         {}},
        {form1.LogFileName(),
         [&] {
           inMainThread([&] {
             if (!std::exchange(windowRunning, true))
               form1.Button2Click();
             else
               form1.Timer1Timer();
           });
         },
         {}},
        {"qt.csv", [&] { inMainThread([&] { bareQt.Ask(); }); }, {}},
    };
    module.Start(pollers, options.turns, options.pause,
                 [&] { inMainThread([&] { loop.quit(); }); });
    loop.exec();
    if (!module.Join()) throw std::runtime_error(module.Fault());
    result = {Counted(pollers[0].latencies), Counted(pollers[1].latencies),
              Counted(pollers[2].latencies), Counted(pollers[3].latencies)};
  }
  if (::chdir(previous) != 0) throw std::runtime_error("cannot go back");
  return result;
}

Options Parse(int argc, char* argv[]) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--turns")
      options.turns = std::max(kWarmUp + 1, value);
    else if (name == "--scenario")
      options.scenario = value;
    else if (name == "--pause-us")
      options.pause = std::chrono::microseconds(std::max(0, value));
  }
  return options;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  TApplication application("Telvaro");
  const Options options = Parse(argc, argv);
  std::printf("reply -> line closed: median of %d turns each, %lld us between polls, %s\n",
              options.turns - kWarmUp, static_cast<long long>(options.pause.count()),
              qPrintable(QGuiApplication::platformName()));
  for (const Scenario& scenario : kScenarios) {
    if (options.scenario >= 0 && &scenario != &kScenarios[options.scenario % 3]) continue;
    Result result;
    try {
      result = RunScenario(scenario, options, application);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "latency bench, %s: %s\n", scenario.name, error.what());
      return 1;
    }
    const bench::Summary reference = bench::Summarize(result.bare);
    const bench::Summary core = bench::Summarize(result.cycle);
    const bench::Summary whole = bench::Summarize(result.window);
    bench::PrintRow(std::string("reply->line ") + scenario.name + ": endpoint+cycle+log",
                    core.median, reference.median, "us", "goal <= 1.30");
    bench::PrintRow(std::string("reply->line ") + scenario.name + ": main window", whole.median,
                    reference.median, "us", "goal <= 1.30");
    const bench::Summary qt = bench::Summarize(result.qt);
    bench::PrintRow("  endpoint+cycle+log, vs a bare Qt notifier loop", core.median, qt.median,
                    "us", "(explains)");
    std::printf(
        "    turn by turn, median ratio: cycle %.3f, window %.3f to the bare loop; "
        "cycle %.3f to the bare Qt loop\n",
        PairedRatio(result.cycle, result.bare), PairedRatio(result.window, result.bare),
        PairedRatio(result.cycle, result.qt));
    std::printf(
        "    p10..p90: bare %.1f..%.1f, cycle %.1f..%.1f, window %.1f..%.1f, bare Qt "
        "%.1f..%.1f us\n",
        reference.p10, reference.p90, core.p10, core.p90, whole.p10, whole.p90, qt.p10, qt.p90);
  }
  return 0;
}
