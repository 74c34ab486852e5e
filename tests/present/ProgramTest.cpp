// The running program with every outside thing faked: the settings file, the clock, the
// timers, the sockets, the main window and the error box. One datagram's whole road, and
// what the main window's creation and close do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Request.h"
#include "present/Program.h"
#include "present/ValuesPresenter.h"
#include "tests/present/FixedFont.h"
#include "tests/support/CycleFakes.h"
#include "tests/support/FakeBoxHost.h"
#include "tests/support/FakeMainWindow.h"
#include "tests/support/FakeSockets.h"
#include "tests/support/FixedClock.h"
#include "tests/support/TempDir.h"

namespace telvaro {
namespace {

using namespace testing_support;

constexpr Destination kModule{0x7F000001u, 5000};

// A good 3E reply carrying the words.
std::vector<std::uint8_t> Reply(std::vector<std::uint16_t> words) {
  const auto length = static_cast<std::uint8_t>(2 + 2 * words.size());
  std::vector<std::uint8_t> frame = {0xD0, 0, 0, 0xFF, 0xFF, 0x03, 0, length, 0, 0, 0};
  for (const std::uint16_t word : words) {
    frame.push_back(static_cast<std::uint8_t>(word & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(word >> 8));
  }
  return frame;
}

class Heard final : public IHistoryListener {
 public:
  void LineKept(const LocalTime&, const Reading& reading, bool) override {
    words.push_back(reading.values[0]);
  }
  std::vector<std::int16_t> words;
};

class ProgramTest : public testing::Test {
 protected:
  explicit ProgramTest(
      const std::string& ini = "[Setup]\r\nIPAddress=127.0.0.1\r\nDeviceNum=2\r\n") {
    TempDir::Write(iniPath, ini);
    intervalTimer.onTimer = [this] { program.IntervalTick(); };
    replyTimer.onTimer = [this] { program.ReplyTimeout(); };
    program.SetStatusListener([this](const std::string& text) { heardStatus.push_back(text); });
  }

  void Arrive(std::vector<std::uint8_t> bytes, Destination from = kModule) {
    sockets.incoming.push_back({std::move(bytes), from});
    endpoint.ReadPending();
  }

  TempDir folder;
  WorkingDirectory inFolder{folder.Path()};
  std::string iniPath = folder.File("Telvaro.ini");
  FixedClock clock{{2004, 1, 3, 14, 5, 9}};
  FakeScheduler scheduler;
  FakeTimer intervalTimer{scheduler}, replyTimer{scheduler};
  FakeSockets sockets;
  UdpEndpoint endpoint{sockets};
  FakeMainWindow window;
  FakeBoxHost boxes;
  ErrorDisplay errors{"Telvaro", boxes};
  Program program{{iniPath, &clock}, intervalTimer, replyTimer, endpoint, window, errors};
  std::vector<std::string> heardStatus;
};

TEST_F(ProgramTest, CreationLoadsTheSettingsAndNamesTheLogAfterTheStart) {
  program.FormCreate();
  EXPECT_EQ(program.Settings().IPAddress, "127.0.0.1");
  EXPECT_EQ(program.Settings().DeviceNum, 2);
  EXPECT_EQ(program.Settings().PortNo, 5000) << "a missing key gives the default";
  EXPECT_EQ(program.LogFileName(), "2004-01-03 14-05-09.csv");
}

TEST_F(ProgramTest, OneDatagramGoesFromTheSocketToTheLogAndTheHistoryOnce) {
  program.FormCreate();
  Heard heard;
  program.History().SetListener(&heard);
  program.Run();
  ASSERT_EQ(sockets.sent.size(), 1u);
  EXPECT_EQ(sockets.sent[0].first, kModule);
  EXPECT_EQ(sockets.sent[0].second.size(), kRequestLength);
  EXPECT_TRUE(window.indicator);
  EXPECT_FALSE(window.runEnabled);

  Arrive(Reply({1, 0xFFFF}));
  EXPECT_EQ(TempDir::Read(folder.File("2004-01-03 14-05-09.csv")), "2004-01-03,14:05:09,1,-1\r\n");
  EXPECT_EQ(heard.words, std::vector<std::int16_t>{1});
  EXPECT_EQ(program.History().Label(1), "D1");
  EXPECT_EQ(window.Status(), "");
  EXPECT_TRUE(boxes.posted.empty());
}

TEST_F(ProgramTest, StatusTextsReachTheWindowAndTheValuesWindowOnceEach) {
  program.FormCreate();
  program.Run();
  scheduler.Advance(100);  // the reply timeout
  Arrive(Reply({7}), {kModule.address, 5001});
  Arrive(Reply({7}), {kModule.address, 5001});
  const std::vector<std::string> expected = {"UDP-Unresponced. Retrying.",
                                             "Unexpected-UDP-DataReceived 13Bytes. Abandond."};
  EXPECT_EQ(window.statuses, expected);
  EXPECT_EQ(heardStatus, expected) << "a text already shown is not passed on again";
  EXPECT_EQ(program.StatusText(), expected.back());
}

// What the values window is told, and no more.
class StatusShown final : public IValuesWindow {
 public:
  void RowsReset() override {}
  void ValuesChanged(int, int) override {}
  void ShowTime(const std::string& text) override { time = text; }
  void ShowStatus(const std::string& text) override { status = text; }
  void ShowProblem(const std::string&) override {}
  void EnableLive(bool) override {}
  void PlotChanged(const Rect&) override {}
  std::string time, status;
};

TEST_F(ProgramTest, TheValuesWindowIsFedLinesAndStatusTextsUntilTheFeedEnds) {
  program.FormCreate();
  StatusShown shown;
  testing_support::FixedFont font;
  auto presenter = std::make_unique<ValuesPresenter>(program.History(), program.StatusText(), shown,
                                                     font, [](std::function<void()>) {});
  presenter->Shown();
  program.FeedValues(presenter.get());
  program.Run();
  Arrive(Reply({5, 6}));
  EXPECT_EQ(presenter->Rows(), 2);
  EXPECT_EQ(presenter->Cell(1, ValuesColumn::kDecimal), "6");
  EXPECT_EQ(shown.time, "2004-01-03 14:05:09");
  scheduler.Advance(1000);
  scheduler.Advance(100);  // the reply timeout
  EXPECT_EQ(shown.status, "UDP-Unresponced. Retrying.");

  program.FeedValues(nullptr);
  presenter.reset();       // a line or a status text now would reach freed memory
  scheduler.Advance(950);  // the next request, its reply not yet late
  Arrive(Reply({7, 8}));
  EXPECT_EQ(program.StatusText(), "") << "the retried request's reply, kept";
  EXPECT_EQ(program.History().Value(1), std::optional<std::int16_t>{8});
}

TEST_F(ProgramTest, ALogThatCannotBeWrittenOpensOneBoxAndAnotherErrorMeanwhileGoesToTheStatus) {
  program.FormCreate();
  std::filesystem::create_directory(PathOf(folder.File("2004-01-03 14-05-09.csv")));
  program.Run();
  Arrive(Reply({1, 2}));
  scheduler.Advance(1000);  // the next request, while the box is still to be shown
  Arrive(Reply({3, 4}));
  EXPECT_EQ(window.Status(), "ファイル 2004-01-03 14-05-09.csv を作成できません.");
  boxes.Run();
  EXPECT_EQ(boxes.boxes, std::vector<std::string>{
                             "Telvaro: ファイル 2004-01-03 14-05-09.csv を作成できません."});
  EXPECT_TRUE(intervalTimer.Enabled()) << "polling goes on";
}

TEST_F(ProgramTest, AnAddressThatDoesNotResolveShowsInvalidHostThenTheBoxAndLeavesTheWindowIdle) {
  program.FormCreate();
  TMonitorSettings settings = program.Settings();
  settings.IPAddress = "no-such-plc";
  program.SetSettings(settings);
  program.Run();
  EXPECT_EQ(window.Status(), "UDP-InvalidHost");
  EXPECT_TRUE(window.runEnabled);
  EXPECT_FALSE(window.indicator);
  boxes.Run();
  EXPECT_EQ(boxes.boxes, std::vector<std::string>{"Telvaro: Host Lookup Canceled."});
  EXPECT_TRUE(sockets.sent.empty());
}

TEST_F(ProgramTest, TheDialogsSettingsApplyFromTheNextRequestAndAreSavedAtClose) {
  program.FormCreate();
  program.Run();
  TMonitorSettings settings = program.Settings();
  settings.DeviceStart = 70000;
  settings.DeviceName = 27;
  program.SetSettings(settings);
  scheduler.Advance(1000);
  ASSERT_EQ(sockets.sent.size(), 2u);
  SendBuffer request{};
  std::copy(sockets.sent[1].second.begin(), sockets.sent[1].second.end(), request.begin());
  EXPECT_EQ(RequestedBy(request), (RequestedDevices{0xB0, 70000}));
  program.FormClose();
  EXPECT_EQ(TempDir::Read(iniPath),
            "[Setup]\r\nIPAddress=127.0.0.1\r\nDeviceNum=2\r\nPortNo=5000\r\nInterval=1\r\n"
            "TimeOut=100\r\nDeviceName=27\r\nDeviceStart=70000\r\n");
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ProgramTest, ASaveThatFailsIsShownBeforeTheCloseGoesOn) {
  program.FormCreate();
  std::filesystem::remove(PathOf(iniPath));
  std::filesystem::create_directory(PathOf(iniPath));  // no file can replace a folder
  program.FormClose();
  EXPECT_EQ(boxes.boxes,
            std::vector<std::string>{"Telvaro: ファイル " + iniPath + " に書き込めません."});
  EXPECT_TRUE(boxes.posted.empty()) << "shown at once: no loop runs after the close";
}

}  // namespace
}  // namespace telvaro
