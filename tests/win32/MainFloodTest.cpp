// The main window as the main routine makes it, polling through floods of strays.
#include <gtest/gtest.h>

#include "core/Win32Text.h"
#include "tests/support/FloodWhilePolling.h"
#include "tests/support/RowName.h"
#include "tests/win32/Pump.h"
#include "win32/TApplication.h"
#include "win32/Unit1.h"

namespace {

using namespace std::chrono_literals;
using telvaro::testing_support::PrintTo;
using telvaro::testing_support::RowName;
using telvaro::testing_support::StrayKinds;

class Win32Window final : public telvaro::testing_support::FloodedWindow {
 public:
  explicit Win32Window(const telvaro::ProgramOptions& options) : form1_(application_, options) {
    form1_.Show(SW_SHOWNOACTIVATE);
  }
  telvaro::Program& Polling() override { return form1_.Program(); }
  std::uint16_t Port() override { return form1_.Udp().Endpoint().LocalPort(); }
  std::string Shown() override {
    wchar_t text[256] = {};
    ::GetWindowTextW(form1_.Control("Edit2"), text, 256);
    return telvaro::Utf8(text);
  }
  void Step() override { win32_testing::PumpFor(application_, 10ms); }

 private:
  TApplication application_{::GetModuleHandleW(nullptr)};
  TForm1 form1_;
};

class MainWindowThroughAFlood : public testing::TestWithParam<StrayKinds> {};

// Polling at 1 s through 10 000 strays a second for 10 s: no reply is lost with the strays.
TEST_P(MainWindowThroughAFlood, LogsEveryReply) {
  telvaro::testing_support::ExpectEveryReplyLoggedThroughAFlood(
      {10'000, 10s, GetParam().datagrams}, [](const telvaro::ProgramOptions& options) {
        return std::make_unique<Win32Window>(options);
      });
}

INSTANTIATE_TEST_SUITE_P(Strays, MainWindowThroughAFlood,
                         testing::ValuesIn(telvaro::testing_support::MixedStrayKinds()), RowName());

}  // namespace
