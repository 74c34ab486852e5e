// The real cycle, timers and endpoint in a Qt event loop against the bundled
// simulator on loopback. The simulator shares no frame code with the monitor.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "present/Program.h"
#include "qt/TNMUDP.h"
#include "qt/TTimer.h"
#include "tests/support/DatagramFlood.h"
#include "tests/support/FakeBoxHost.h"
#include "tests/support/FakeMainWindow.h"
#include "tests/support/FixedClock.h"
#include "tests/support/PlcSimProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using namespace telvaro;

using testing_support::DatagramFlood;
using testing_support::FixedClock;
using testing_support::RunningSim;
using testing_support::TempDir;
using testing_support::WorkingDirectory;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  return testing_support::WaitUntil(done, limit, [] { QTest::qWait(10); });
}

class CycleEndToEnd : public testing::Test {
 protected:
  void Start(const std::vector<std::string>& simulatorOptions) {
    std::vector<std::string> options{"--verbose"};
    options.insert(options.end(), simulatorOptions.begin(), simulatorOptions.end());
    simulator = std::make_unique<RunningSim>(options);
    ASSERT_TRUE(simulator->Ok()) << "the simulator did not start: " << simulator->Describe();
    settings.PortNo = simulator->Port();
    // Settings that point at the simulator before the program ever reads any.
    TempDir::Write(ini, "[Setup]\r\nIPAddress=127.0.0.1\r\nPortNo=" +
                            std::to_string(simulator->Port()) + "\r\n");
    program.emplace(ProgramOptions{ini, &clock}, intervalTimer, replyTimer, endpoint.Endpoint(),
                    view, errors);
    program->FormCreate();
    intervalTimer.OnTimer = [this] { program->IntervalTick(); };
    replyTimer.OnTimer = [this] { program->ReplyTimeout(); };
  }
  void Run() {
    program->SetSettings(settings);
    program->Run();
  }
  std::vector<std::string> Lines() const {
    std::ifstream in(testing_support::PathOf(folder.File(logName)));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    return lines;
  }
  ~CycleEndToEnd() override { EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front(); }

  static TMonitorSettings Loopback() {
    TMonitorSettings loopback;
    loopback.IPAddress = "127.0.0.1";  // never the default module address
    loopback.PortNo = 9;
    return loopback;
  }

  std::unique_ptr<RunningSim> simulator;
  // Every request line the simulator logged so far.
  std::vector<std::string> Requests() { return simulator->Process().StderrLines("request "); }
  TMonitorSettings settings = Loopback();
  TempDir folder;
  WorkingDirectory inFolder{folder.Path()};
  std::string ini = folder.File("Telvaro.ini");
  const std::string logName = "2004-01-03 14-05-10.csv";
  TTimer intervalTimer;
  TTimer replyTimer;
  TNMUDP endpoint;
  testing_support::FakeMainWindow view;
  testing_support::FakeBoxHost boxes;
  ErrorDisplay errors{"Telvaro", boxes};
  FixedClock clock{{2004, 1, 3, 14, 5, 10}};
  std::optional<Program> program;
};

TEST_F(CycleEndToEnd, SendsTheExactRequestAndLogsTheSimulatorsValues) {
  ASSERT_NO_FATAL_FAILURE(Start({"--set", "D100=1,-1,4660"}));
  settings.DeviceStart = 100;
  settings.DeviceNum = 3;
  settings.TimeOut = 1000;
  Run();
  ASSERT_TRUE(WaitFor([&] { return Lines().size() >= 2; })) << "no two lines in time";
  for (const auto& line : Lines()) EXPECT_EQ(line, "2004-01-03,14:05:10,1,-1,4660\r\n");
  const std::vector<std::string> requests = Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(
      QString::fromStdString(requests[0])
          .contains(QRegularExpression(
              R"(^request 127\.0\.0\.1:\d+ 50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 64 00 00 A8 03 00 -> )")))
      << requests[0];
  EXPECT_EQ(view.Status(), "");
}

TEST_F(CycleEndToEnd, AnErrorEndCodeShowsItsTextAndLogsNothing) {
  ASSERT_NO_FATAL_FAILURE(Start({"--end-code", "C059"}));
  Run();
  ASSERT_TRUE(WaitFor([&] { return view.Saw("Error: C059H See QJ71E71-100 manual."); }));
  EXPECT_TRUE(Lines().empty());
}

TEST_F(CycleEndToEnd, AHeadBeyondTheDeviceIsRefusedNotReadFromAnotherDevice) {
  // ZR4464 holds a value: a head cut to 16 bits would read it as if it were ZR70000.
  ASSERT_NO_FATAL_FAILURE(Start({"--set", "ZR4464=123"}));
  settings.DeviceName = 27;
  settings.DeviceStart = 70000;
  settings.DeviceNum = 1;
  settings.Interval = 0;
  settings.TimeOut = 2000;
  Run();
  ASSERT_TRUE(WaitFor([&] { return view.Saw("Error: C056H See QJ71E71-100 manual."); }));
  EXPECT_TRUE(Lines().empty());
  const std::vector<std::string> requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find(" 00 00 70 11 01 B0 01 00 -> "), std::string::npos) << requests[0];
}

TEST_F(CycleEndToEnd, ADroppedReplyTimesOutAndTheNextTickTriesAgain) {
  ASSERT_NO_FATAL_FAILURE(Start({"--drop-every", "1"}));
  settings.TimeOut = 200;
  Run();
  ASSERT_TRUE(WaitFor([&] { return view.Saw("UDP-Unresponced. Retrying."); }));
  ASSERT_TRUE(WaitFor([&] { return Requests().size() >= 2; }));
  EXPECT_TRUE(Lines().empty());
}

TEST_F(CycleEndToEnd, ADatagramFromAnotherPortIsRejectedWhileTheRealReplyIsLogged) {
  ASSERT_NO_FATAL_FAILURE(Start({"--other-port", "--set", "D300=5,6"}));
  settings.DeviceStart = 300;
  settings.DeviceNum = 2;
  settings.Interval = 0;
  settings.TimeOut = 2000;
  Run();
  ASSERT_TRUE(WaitFor([&] { return Lines().size() == 1; }));
  EXPECT_TRUE(view.Saw("Unexpected-UDP-DataReceived 15Bytes. Abandond."));
  EXPECT_EQ(view.Status(), "") << "the real reply came after the stray one";
}

TEST_F(CycleEndToEnd, AReplyAfterStopIsLogged) {
  ASSERT_NO_FATAL_FAILURE(Start({"--delay-ms", "300", "--set", "D200=9"}));
  settings.DeviceStart = 200;
  settings.DeviceNum = 1;
  settings.TimeOut = 3000;
  Run();
  program->Stop();
  ASSERT_TRUE(WaitFor([&] { return Lines().size() == 1; }));
  EXPECT_EQ(Lines()[0], "2004-01-03,14:05:10,9\r\n");
  WaitFor([] { return false; }, 1500ms);
  EXPECT_EQ(Requests().size(), 1) << "stopped: no further requests";
}

// Rounds of small datagrams from a port of their own, as fast as the kernel takes them,
// beside the event loop.
void FloodFromAnotherPort(std::uint16_t port) {
  const DatagramFlood flood(port, DatagramFlood::Bursts{10, 100'000, 20ms});
  WaitFor([&] { return flood.Done(); }, 60s);
}

TEST_F(CycleEndToEnd, FloodsOfStrayDatagramsNeitherDeafenNorFreezeIt) {
  // Floods take long on a loaded machine: the simulator must outlive all three.
  ASSERT_NO_FATAL_FAILURE(Start({"--lifetime", "120", "--set", "D100=7"}));
  settings.DeviceStart = 100;
  settings.DeviceNum = 1;
  settings.TimeOut = 500;
  Run();
  ASSERT_TRUE(WaitFor([&] { return Lines().size() >= 1; }));
  // Stands in for the window's own events: it must keep running through a flood.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(20);
  for (int flood = 1; flood <= 3; ++flood) {
    ticks = 0;
    FloodFromAnotherPort(endpoint.Endpoint().LocalPort());
    EXPECT_GE(ticks, 5) << "the event loop starved during flood " << flood;
    EXPECT_TRUE(view.Saw("Unexpected-UDP-DataReceived 10Bytes. Abandond."));
    const std::size_t before = Lines().size();
    EXPECT_TRUE(WaitFor([&] { return Lines().size() > before; }))
        << "no reply logged after flood " << flood << ": " << view.Status();
  }
  for (const auto& line : Lines()) EXPECT_EQ(line, "2004-01-03,14:05:10,7\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
