#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DeviceLabel.h"
#include "core/PollCycle.h"
#include "present/Program.h"
#include "tests/support/CycleFakes.h"
#include "tests/support/FakeBoxHost.h"
#include "tests/support/FakeMainWindow.h"
#include "tests/support/FakeSockets.h"
#include "tests/support/FixedClock.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

namespace telvaro {
namespace {

using testing_support::PrintTo;
using testing_support::RowName;

using namespace testing_support;

constexpr const char* kModule = "127.0.0.1";
constexpr std::uint32_t kModuleAddress = 0x7F000001;  // what kModule resolves to
const Status kClear{};
const Status kTimedOut{StatusKind::kTimeout};
Status Unexpected(int count) {
  return {StatusKind::kUnexpected, count};
}

// A good reply carrying the given words.
std::vector<std::uint8_t> Reply(std::vector<std::uint16_t> words) {
  const unsigned length = 2 + 2 * static_cast<unsigned>(words.size());
  std::vector<std::uint8_t> frame = {
      0xD0, 0, 0, 0xFF, 0xFF, 0x03, 0, static_cast<std::uint8_t>(length), 0, 0, 0};
  for (auto word : words) {
    frame.push_back(word & 0xFF);
    frame.push_back(word >> 8);
  }
  return frame;
}

class PollCycleTest : public testing::Test {
 protected:
  PollCycleTest() {
    settings.IPAddress = kModule;
    settings.DeviceNum = 2;
    intervalTimer.onTimer = [this] { cycle.IntervalTick(); };
    replyTimer.onTimer = [this] { cycle.ReplyTimeout(); };
  }

  // The module (or another sender) answers with this datagram now.
  Arrival Arrive(const std::vector<std::uint8_t>& datagram, std::uint32_t address = kModuleAddress,
                 std::uint16_t port = 5000) {
    return cycle.DatagramArrived({datagram, static_cast<int>(datagram.size()), {address, port}});
  }
  std::size_t Sent() const { return endpoint.sent.size(); }

  TMonitorSettings settings;
  FakeScheduler clock;
  FakeTimer intervalTimer{clock};
  FakeTimer replyTimer{clock};
  FakeEndpoint endpoint;
  FakeView view;
  FakeLog log;
  PollCycle cycle{settings, intervalTimer, replyTimer, endpoint, view, log};
};

TEST_F(PollCycleTest, RunClearsTheStatusSendsTheRequestAndArmsBothTimers) {
  settings.PortNo = 65536 + 5000;
  cycle.Run();
  ASSERT_EQ(Sent(), 1u);
  EXPECT_EQ(endpoint.sent[0].host, kModule);
  EXPECT_EQ(endpoint.sent[0].port, 65536 + 5000);
  const std::vector<std::uint8_t> request = {0x50, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00,
                                             0x0C, 0x00, 0x01, 0x00, 0x01, 0x04, 0x00,
                                             0x00, 0x00, 0x00, 0x00, 0xA8, 0x02, 0x00};
  EXPECT_EQ(endpoint.sent[0].bytes, request);
  EXPECT_EQ(cycle.Module(), (Destination{0x7F000001, 5000}));
  EXPECT_TRUE(intervalTimer.Enabled());
  EXPECT_EQ(intervalTimer.Interval(), 1000u);
  EXPECT_TRUE(replyTimer.Enabled());
  EXPECT_EQ(replyTimer.Interval(), 100u);
  EXPECT_EQ(view.status, kClear);
}

TEST_F(PollCycleTest, AGoodReplyIsLoggedAndATimeoutReportedUntilTheNextTick) {
  cycle.Run();
  clock.Advance(50);
  EXPECT_EQ(Arrive(Reply({1, 0xFFFF})), Arrival::kGood);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].values[0], 1);
  EXPECT_EQ(log.lines[0].values[1], -1);
  EXPECT_EQ(log.lines[0].replyWords, 2);
  EXPECT_EQ(log.lines[0].deviceNum, 2);
  EXPECT_FALSE(replyTimer.Enabled());

  clock.Advance(950);  // t = 1000: the next request; no reply this time
  EXPECT_EQ(Sent(), 2u);
  clock.Advance(99);
  EXPECT_EQ(view.status, kClear);
  clock.Advance(1);
  EXPECT_EQ(view.status, kTimedOut);
  EXPECT_FALSE(replyTimer.Enabled());
  clock.Advance(900);
  EXPECT_EQ(Sent(), 3u) << "nothing is resent before the tick";
  EXPECT_EQ(view.status, kTimedOut) << "a request does not clear the status line";
}

// The devices a sent request named, read from its bytes as the module reads them.
RequestedDevices NamedBy(const std::vector<std::uint8_t>& request) {
  return {request[18],
          request[15] | std::uint32_t{request[16]} << 8 | std::uint32_t{request[17]} << 16};
}

// The settings may change while a reply is awaited (the settings dialog is open meanwhile):
// the reply still answers the request that went out, and its line says what that asked for.
TEST_F(PollCycleTest, TheLineCarriesTheDevicesOfTheRequestTheReplyAnswers) {
  settings.DeviceName = 27;
  settings.DeviceStart = 70000;
  cycle.Run();
  settings.DeviceName = 9;
  settings.DeviceStart = 100;
  settings.Interval = 5;
  Arrive(Reply({1, 2}));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].devices, NamedBy(endpoint.sent[0].bytes));
  EXPECT_EQ(DeviceLabel(log.lines[0].devices, 0), "ZR70000");
  EXPECT_EQ(log.lines[0].intervalMs, 1000u);

  clock.Advance(1000);  // the next request asks for the new devices
  ASSERT_EQ(Sent(), 2u);
  Arrive(Reply({3, 4}));
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[1].devices, NamedBy(endpoint.sent[1].bytes));
  EXPECT_EQ(DeviceLabel(log.lines[1].devices, 1), "D101");
  EXPECT_EQ(log.lines[1].intervalMs, 5000u);
}

TEST_F(PollCycleTest, ErrorRepliesShowTheirTextAndLogNothing) {
  cycle.Run();
  std::vector<std::uint8_t> error = Reply({});
  error[9] = 0x59;
  error[10] = 0xC0;
  EXPECT_EQ(Arrive(error), Arrival::kBad);
  EXPECT_EQ(view.status, (Status{StatusKind::kErrorEndCode, 0xC059}));
  EXPECT_TRUE(log.lines.empty());
  EXPECT_FALSE(replyTimer.Enabled()) << "the reply was accepted, only its content is bad";
}

struct StrayCase {
  const char* name;
  std::uint32_t address;
  std::uint16_t port;
  bool awaiting;
  Arrival arrival;
};

class StrayDatagram : public PollCycleTest, public testing::WithParamInterface<StrayCase> {};

TEST_P(StrayDatagram, IsReportedDroppedUnreadAndLeavesTheWaitAlone) {
  cycle.Run();
  if (!GetParam().awaiting) Arrive(Reply({1, 2}));
  const std::size_t logged = log.lines.size();
  EXPECT_EQ(Arrive(Reply(std::vector<std::uint16_t>(10, 9)), GetParam().address, GetParam().port),
            GetParam().arrival);
  EXPECT_EQ(view.status, Unexpected(31));
  EXPECT_EQ(log.lines.size(), logged);
  EXPECT_EQ(replyTimer.Enabled(), GetParam().awaiting);
  EXPECT_EQ(cycle.Received()[11], GetParam().awaiting ? 0 : 1) << "the buffer was overwritten";
}

INSTANTIATE_TEST_SUITE_P(
    Senders, StrayDatagram,
    testing::Values(StrayCase{"OtherPort", kModuleAddress, 5001, true, Arrival::kStray},
                    StrayCase{"OtherAddress", 0x7F000002, 5000, true, Arrival::kStray},
                    StrayCase{"OtherPortNotAwaiting", kModuleAddress, 5001, false, Arrival::kStray},
                    StrayCase{"NotAwaiting", kModuleAddress, 5000, false, Arrival::kLate}),
    RowName());

TEST_F(PollCycleTest, BeforeTheFirstRequestNoSenderIsTheModule) {
  EXPECT_EQ(Arrive(Reply({1})), Arrival::kStray);
  EXPECT_EQ(view.status, Unexpected(13));
  EXPECT_EQ(cycle.Received()[7], 0) << "the datagram was read";
}

TEST_F(PollCycleTest, IntervalZeroSendsOneRequestPerRun) {
  settings.Interval = 0;
  cycle.Run();
  clock.Advance(60'000);
  EXPECT_EQ(Sent(), 1u);
  EXPECT_TRUE(intervalTimer.Enabled());
  EXPECT_EQ(intervalTimer.Interval(), 0u);
}

TEST_F(PollCycleTest, ANegativeIntervalIsAVeryLongUnsignedOne) {
  settings.Interval = -1;
  cycle.Run();
  EXPECT_EQ(intervalTimer.Interval(), 4294966296u);  // -1000 as 32-bit unsigned
  clock.Advance(24ull * 3600 * 1000);
  EXPECT_EQ(Sent(), 1u);
}

TEST_F(PollCycleTest, TimeOutZeroNeverReportsATimeout) {
  settings.Interval = 0;
  settings.TimeOut = 0;
  cycle.Run();
  clock.Advance(3'600'000);
  EXPECT_EQ(view.status, kClear);
  EXPECT_TRUE(replyTimer.Enabled());
  Arrive(Reply({5, 6}));
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(PollCycleTest, ATimeOutLongerThanTheIntervalOverlapsRequests) {
  settings.TimeOut = 1500;
  cycle.Run();
  clock.Advance(1000);
  EXPECT_EQ(Sent(), 2u);
  // The wait was not restarted by the second request: it ends 1500 ms after the first.
  clock.Advance(499);
  EXPECT_EQ(view.status, kClear);
  clock.Advance(1);
  EXPECT_EQ(view.status, kTimedOut);

  clock.Advance(500);  // t = 2000: third request
  Arrive(Reply({1, 2}));
  EXPECT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(Arrive(Reply({3, 4})), Arrival::kLate);
  EXPECT_EQ(view.status, Unexpected(15));
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(PollCycleTest, AChangedIntervalAppliesFromTheNextRequest) {
  cycle.Run();
  clock.Advance(500);
  settings.Interval = 3;
  clock.Advance(500);  // t = 1000: the old countdown ends and restarts with 3000
  EXPECT_EQ(Sent(), 2u);
  EXPECT_EQ(intervalTimer.Interval(), 3000u);
  clock.Advance(2999);
  EXPECT_EQ(Sent(), 2u);
  clock.Advance(1);
  EXPECT_EQ(Sent(), 3u);
}

TEST_F(PollCycleTest, AReplyAfterStopIsStillLoggedAndATimeoutStillReported) {
  cycle.Run();
  cycle.Stop();
  EXPECT_FALSE(intervalTimer.Enabled());
  EXPECT_TRUE(replyTimer.Enabled());
  Arrive(Reply({7, 8}));
  EXPECT_EQ(log.lines.size(), 1u);

  cycle.Run();
  cycle.Stop();
  clock.Advance(100);
  EXPECT_EQ(view.status, kTimedOut);
  clock.Advance(10'000);
  EXPECT_EQ(Sent(), 2u) << "stopped: no more ticks";
}

TEST_F(PollCycleTest, StopBeforeAnyRunClearsTheStatusAndSendsNothing) {
  view.status = kTimedOut;
  cycle.Stop();
  EXPECT_EQ(view.status, kClear);
  EXPECT_FALSE(intervalTimer.Enabled());
  EXPECT_EQ(Sent(), 0u);
}

TEST_F(PollCycleTest, RunWhileAReplyIsAwaitedTakesTheOldReplyAsTheAnswer) {
  cycle.Run();
  cycle.Stop();
  cycle.Run();
  EXPECT_EQ(Sent(), 2u);
  Arrive(Reply({1, 1}));  // the first request's reply
  EXPECT_EQ(log.lines.size(), 1u);
  Arrive(Reply({2, 2}));
  EXPECT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(view.status, Unexpected(15));
}

TEST_F(PollCycleTest, ASendErrorStopsRunBeforeEitherTimerIsArmed) {
  settings.IPAddress = endpoint.failingHost;
  EXPECT_THROW(cycle.Run(), std::runtime_error);
  EXPECT_EQ(view.status, kClear);
  EXPECT_FALSE(intervalTimer.Enabled());
  EXPECT_FALSE(replyTimer.Enabled());
  EXPECT_EQ(cycle.Module(), std::nullopt);
}

TEST_F(PollCycleTest, ASendErrorFromATickKeepsTheTimerSoTheNextTickRetries) {
  std::vector<std::string> errors;
  intervalTimer.onTimer = [&] {
    try {
      cycle.IntervalTick();
    } catch (const std::exception& error) {
      errors.push_back(error.what());
    }
  };
  cycle.Run();
  settings.IPAddress = endpoint.failingHost;
  clock.Advance(3000);
  EXPECT_EQ(errors.size(), 3u);
  EXPECT_TRUE(intervalTimer.Enabled());
  settings.IPAddress = kModule;
  clock.Advance(1000);
  EXPECT_EQ(Sent(), 2u);
}

TEST_F(PollCycleTest, ALogErrorGoesToTheCallerAfterTheWaitHasEnded) {
  log.failing = true;
  cycle.Run();
  EXPECT_THROW(Arrive(Reply({1, 2})), std::runtime_error);
  EXPECT_FALSE(replyTimer.Enabled());
  log.failing = false;
  clock.Advance(1000);
  Arrive(Reply({3, 4}));
  EXPECT_EQ(log.lines.size(), 1u) << "polling goes on and the next reply tries the file again";
}

TEST_F(PollCycleTest, ARefusedTimerStopsTheOperationThere) {
  replyTimer.refuse = true;
  EXPECT_THROW(cycle.Run(), std::runtime_error);
  EXPECT_EQ(Sent(), 1u);
  EXPECT_TRUE(intervalTimer.Enabled());
}

TEST_F(PollCycleTest, ACountPastTheReceiveBufferIsNeverReadIntoIt) {
  cycle.Run();
  std::vector<std::uint8_t> huge(8193, 0x11);
  Arrive(huge);
  EXPECT_EQ(view.status, Status{StatusKind::kLengthUnmatch});
  EXPECT_EQ(cycle.Received()[0], 0);
  EXPECT_EQ(cycle.Received()[8191], 0);
}

TEST_F(PollCycleTest, AFailedReadIsATooShortFrame) {
  cycle.Run();
  cycle.DatagramArrived({{}, -1, {kModuleAddress, 5000}});
  EXPECT_EQ(view.status, (Status{StatusKind::kTooShort, -1}));
  EXPECT_FALSE(replyTimer.Enabled());
}

// The desktop's Run and Stop as the user sees them, the program driving the cycle: the status
// line first, then the request, then the indicator and the buttons; a Run that fails leaves
// the buttons as they were.
struct DesktopRow {
  const char* name;
  const char* host;
  bool refuseReplyTimer;
  bool stop;  // Stop after a Run, rather than Run
  std::vector<std::string> effects;
};

class DesktopOrder : public testing::TestWithParam<DesktopRow> {
 protected:
  testing_support::TempDir folder;
  testing_support::WorkingDirectory inFolder{folder.Path()};
  FixedClock clock{{2004, 1, 3, 14, 5, 9}};
  FakeScheduler scheduler;
  FakeTimer intervalTimer{scheduler}, replyTimer{scheduler};
  FakeSockets sockets;
  UdpEndpoint endpoint{sockets};
  FakeMainWindow window;
  FakeBoxHost boxes;
  ErrorDisplay errors{"Telvaro", boxes};
  Program program{
      {folder.File("Telvaro.ini"), &clock}, intervalTimer, replyTimer, endpoint, window, errors};
};

TEST_P(DesktopOrder, StatusThenRequestThenIndicatorAndButtons) {
  const DesktopRow& row = GetParam();
  program.FormCreate();
  TMonitorSettings settings = program.Settings();
  settings.IPAddress = row.host;
  program.SetSettings(settings);
  if (row.stop) program.Run();
  program.ReplyTimeout();  // a status for the next step to clear
  replyTimer.refuse = row.refuseReplyTimer;
  std::vector<std::string> effects;
  sockets.onSend = [&](Destination, std::span<const std::uint8_t>) { effects.push_back("sent"); };
  window.effects = &effects;
  if (row.stop) {
    program.Stop();
  } else {
    program.Run();
  }
  EXPECT_EQ(effects, row.effects);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DesktopOrder,
    testing::Values(
        DesktopRow{"Run",
                   kModule,
                   false,
                   false,
                   {"status:", "sent", "indicator:on", "run:off", "stop:on"}},
        DesktopRow{"RunToAnAddressThatDoesNotResolve",
                   "no-such-plc",
                   false,
                   false,
                   {"status:", "status:UDP-InvalidHost"}},
        DesktopRow{"RunWithARefusedReplyTimer", kModule, true, false, {"status:", "sent"}},
        DesktopRow{
            "Stop", kModule, false, true, {"status:", "indicator:off", "run:on", "stop:off"}}),
    RowName());

}  // namespace
}  // namespace telvaro
