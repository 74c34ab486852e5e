#pragma once

// The flood test that both front ends run with their own timers, endpoint and event loop:
// polling at 1 s while stray datagrams come at a steady rate from another port, every reply
// that the module sent must reach the log.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "present/Program.h"
#include "tests/support/DatagramFlood.h"
#include "tests/support/FakeBoxHost.h"
#include "tests/support/FakeMainWindow.h"
#include "tests/support/FixedClock.h"
#include "tests/support/LoopbackModule.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace telvaro::testing_support {

// `step` runs the front end's event loop for a little while.
template <class Timer, class Udp>
void ExpectEveryReplyLoggedThroughAFlood(DatagramFlood::Paced paced,
                                         const std::function<void()>& step) {
  using namespace std::chrono_literals;
  const TempDir folder;
  const WorkingDirectory inFolder(folder.Path());
  LoopbackModule module({7});
  ASSERT_TRUE(module.Ok());
  const std::string ini = folder.File("Telvaro.ini");
  TempDir::Write(ini, "[Setup]\r\nIPAddress=127.0.0.1\r\nPortNo=" + std::to_string(module.Port()) +
                          "\r\nInterval=1\r\nTimeOut=500\r\nDeviceStart=100\r\nDeviceNum=1\r\n");
  Timer intervalTimer;
  Timer replyTimer;
  Udp udp;
  FakeMainWindow view;
  FakeBoxHost boxes;
  ErrorDisplay errors{"Telvaro", boxes};
  FixedClock clock{{2004, 1, 3, 14, 5, 10}};
  Program program(ProgramOptions{ini, &clock}, intervalTimer, replyTimer, udp.Endpoint(), view,
                  errors);
  program.FormCreate();
  intervalTimer.OnTimer = [&] { program.IntervalTick(); };
  replyTimer.OnTimer = [&] { program.ReplyTimeout(); };
  const std::string log = folder.File(program.LogFileName());
  auto lines = [&] {
    std::ifstream in(PathOf(log), std::ios::binary);
    int count = 0;
    for (std::string line; std::getline(in, line);) {
      EXPECT_EQ(line, "2004-01-03,14:05:10,7\r");
      ++count;
    }
    return count;
  };
  program.Run();
  ASSERT_TRUE(WaitUntil([&] { return lines() == 1; }, 5s, step)) << view.Status();
  {
    DatagramFlood flood(udp.Endpoint().LocalPort(), paced);
    EXPECT_TRUE(WaitUntil([&] { return flood.Done(); }, paced.span + 30s, step));
  }
  EXPECT_TRUE(view.Saw("Unexpected-UDP-DataReceived 10Bytes. Abandond."));
  program.Stop();
  // The reply to the last request still comes after Stop.
  WaitUntil([&] { return lines() == module.Answered(); }, 2s, step);
  EXPECT_GE(module.Answered(), paced.span / 1s) << "a request a second through the flood";
  EXPECT_EQ(lines(), module.Answered()) << "replies lost in the flood";
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front();
}

}  // namespace telvaro::testing_support
