#pragma once

// The flood test that both front ends run on their real main window, with its own timers,
// endpoint, status line and event loop: polling at 1 s while stray datagrams come at a
// steady rate from another port, every reply that the module sent must reach the log, and
// the status line shows the strays.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "present/Program.h"
#include "tests/support/DatagramFlood.h"
#include "tests/support/FixedClock.h"
#include "tests/support/LoopbackModule.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace telvaro::testing_support {

// A front end's main window under the flood, made as its main routine makes it.
class FloodedWindow {
 public:
  virtual ~FloodedWindow() = default;
  virtual Program& Polling() = 0;
  virtual std::uint16_t Port() = 0;  // its endpoint's
  virtual std::string Shown() = 0;   // what its status line shows now
  virtual void Step() = 0;           // its event loop for a little while
};

using MakeFloodedWindow = std::function<std::unique_ptr<FloodedWindow>(const ProgramOptions&)>;

// The strays of one flood, sent in turn.
struct StrayKinds {
  const char* name;
  std::vector<std::string> datagrams;
};

// One size shows one status text throughout; sizes in turn change the text at every stray,
// and a frame shaped like a reply still comes from another port.
inline std::vector<StrayKinds> MixedStrayKinds() {
  const std::string replyShaped("\xD0\x00\x00\xFF\xFF\x03\x00\x04\x00\x00\x00\x07\x00", 13);
  return {
      {"OneSizeOf3000Bytes", {std::string(3000, 'x')}},
      {"SizesInTurnAndAReplyShapedFrame",
       {std::string(64, 'x'), std::string(512, 'x'), std::string(1500, 'x'), replyShaped}},
      {"SizesInTurnUpTo3000Bytes",
       {std::string(64, 'x'), std::string(512, 'x'), std::string(1500, 'x'), std::string(2047, 'x'),
        std::string(3000, 'x')}},
  };
}

// The status text of a stray: a datagram longer than one read counts -1.
inline std::string StrayText(const std::string& datagram) {
  const long long count = datagram.size() > 2048 ? -1 : static_cast<long long>(datagram.size());
  return "Unexpected-UDP-DataReceived " + std::to_string(count) + "Bytes. Abandond.";
}

inline void ExpectEveryReplyLoggedThroughAFlood(DatagramFlood::Paced paced,
                                                const MakeFloodedWindow& make) {
  using namespace std::chrono_literals;
  const TempDir folder;
  const WorkingDirectory inFolder(folder.Path());
  LoopbackModule module({7});
  ASSERT_TRUE(module.Ok());
  const std::string ini = folder.File("Telvaro.ini");
  TempDir::Write(ini, "[Setup]\r\nIPAddress=127.0.0.1\r\nPortNo=" + std::to_string(module.Port()) +
                          "\r\nInterval=1\r\nTimeOut=500\r\nDeviceStart=100\r\nDeviceNum=1\r\n");
  FixedClock clock{{2004, 1, 3, 14, 5, 10}};
  const std::unique_ptr<FloodedWindow> window = make(ProgramOptions{ini, &clock});
  Program& program = window->Polling();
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
  // What the status line showed at each turn of the loop.
  std::set<std::string> shown;
  auto step = [&] {
    window->Step();
    shown.insert(window->Shown());
  };
  program.Run();
  ASSERT_TRUE(WaitUntil([&] { return lines() == 1; }, 5s, step)) << window->Shown();
  {
    DatagramFlood flood(window->Port(), paced);
    EXPECT_TRUE(WaitUntil([&] { return flood.Done(); }, paced.span + 30s, step));
  }
  bool strayShown = false;
  for (const std::string& datagram : paced.datagrams) {
    strayShown = strayShown || shown.count(StrayText(datagram)) > 0;
  }
  EXPECT_TRUE(strayShown) << "the status line never showed a stray";
  // The last stray's text stays until the next reply clears it.
  EXPECT_TRUE(WaitUntil([&] { return window->Shown().empty(); }, 3s, step)) << window->Shown();
  program.Stop();
  // The reply to the last request still comes after Stop.
  WaitUntil([&] { return lines() == module.Answered(); }, 2s, step);
  EXPECT_GE(module.Answered(), paced.span / 1s) << "a request a second through the flood";
  EXPECT_EQ(lines(), module.Answered()) << "replies lost in the flood";
}

}  // namespace telvaro::testing_support
