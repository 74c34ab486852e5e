// The main window as the main routine makes it, polling through floods of strays: the same
// floods as the Windows build's (tests/support/FloodWhilePolling.h).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "qt/TApplication.h"
#include "qt/TNMUDP.h"
#include "qt/Unit1.h"
#include "tests/support/FloodWhilePolling.h"
#include "tests/support/RowName.h"

namespace {

using namespace std::chrono_literals;
using telvaro::testing_support::PrintTo;
using telvaro::testing_support::RowName;
using telvaro::testing_support::StrayKinds;

TApplication* application = nullptr;

class QtWindow final : public telvaro::testing_support::FloodedWindow {
 public:
  explicit QtWindow(const telvaro::ProgramOptions& options)
      : form1_(*application, TForm1Options{options.iniPath, options.clock}) {
    form1_.show();
  }
  telvaro::Program& Polling() override { return form1_.Program(); }
  std::uint16_t Port() override { return form1_.NMUDP1->Endpoint().LocalPort(); }
  std::string Shown() override { return form1_.Edit2->text().toStdString(); }
  void Step() override { QTest::qWait(10); }

 private:
  TForm1 form1_;
};

class MainWindowThroughAFlood : public testing::TestWithParam<StrayKinds> {};

// Polling at 1 s through 10 000 strays a second for 10 s: no reply is lost with the strays.
TEST_P(MainWindowThroughAFlood, LogsEveryReply) {
  telvaro::testing_support::ExpectEveryReplyLoggedThroughAFlood(
      {10'000, 10s, GetParam().datagrams},
      [](const telvaro::ProgramOptions& options) { return std::make_unique<QtWindow>(options); });
}

INSTANTIATE_TEST_SUITE_P(Strays, MainWindowThroughAFlood,
                         testing::ValuesIn(telvaro::testing_support::MixedStrayKinds()), RowName());

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TApplication errors("Telvaro");
  application = &errors;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
