// The error display's rules with a host that runs posted tasks and boxes by hand.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/CsvLog.h"
#include "present/ErrorDisplay.h"
#include "runtime/Errors.h"
#include "tests/support/FakeBoxHost.h"
#include "tests/support/RowName.h"

namespace telvaro {
namespace {

using testing_support::PrintTo;
using testing_support::RowName;

using FakeHost = testing_support::FakeBoxHost;

struct TitleCase {
  const char* name;
  const char* path;
  const char* title;
};

class ApplicationTitle : public testing::TestWithParam<TitleCase> {};

TEST_P(ApplicationTitle, IsTheFileNameUpToItsFirstDotFirstCharacterKept) {
  EXPECT_EQ(ErrorDisplay::TitleFor(GetParam().path), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ApplicationTitle,
    testing::Values(TitleCase{"UpperCaseWithExtension", "/x/TELVARO.EXE", "Telvaro"},
                    TitleCase{"NoExtension", "/x/Telvaro", "Telvaro"},
                    TitleCase{"FirstDotEndsIt", "/x/my.prog.exe", "my"},
                    TitleCase{"FirstCharacterKept", "/x/telvaro", "telvaro"},
                    TitleCase{"MixedCase", "/opt/bin/TelVaro.Bin", "Telvaro"},
                    TitleCase{"DotInFolder", "/a.b/TOOL", "Tool"},
                    TitleCase{"WindowsFolders", "C:\\Program Files\\Telvaro\\TELVARO.EXE",
                              "Telvaro"},
                    TitleCase{"NoFolder", "MONITOR.EXE", "Monitor"},
                    TitleCase{"Latin1", "/x/ÉCOLE.EXE", "École"},
                    TitleCase{"GreekAndCyrillic", "/x/ΑΒΓ-ДЖЯ.exe", "Αβγ-джя"},
                    TitleCase{"Japanese", "/x/監視ツール.exe", "監視ツール"},
                    TitleCase{"HiddenFile", "/x/.hidden", ""}),
    RowName());

struct PeriodCase {
  const char* name;
  const char* message;
  const char* shown;
};

class PeriodRule : public testing::TestWithParam<PeriodCase> {};

TEST_P(PeriodRule, AppendsAPeriodAfterALastCharacterBeyondIt) {
  EXPECT_EQ(ErrorDisplay::MessageText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PeriodRule,
    testing::Values(PeriodCase{"Letter", "Host Lookup Canceled", "Host Lookup Canceled."},
                    PeriodCase{"Digit", "Error 10060", "Error 10060."},
                    PeriodCase{"SlashSortsAfter", "a/", "a/."},
                    PeriodCase{"Period", "Done.", "Done."},
                    PeriodCase{"HyphenSortsBefore", "a-", "a-"},
                    PeriodCase{"Exclamation", "Stop!", "Stop!"},
                    PeriodCase{"Space", "trailing ", "trailing "}, PeriodCase{"Empty", "", ""},
                    PeriodCase{"Japanese", "タイマーを取得できません", "タイマーを取得できません."},
                    PeriodCase{"JapaneseFullStop", "終了。", "終了。."},
                    PeriodCase{"BeyondTheBmp", "x😀", "x😀."}),
    RowName());

struct ErrorCase {
  const char* name;
  std::function<void()> raise;
  const char* text;
};

class ErrorTexts : public testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTexts, SayWhatFailed) {
  FakeHost host;
  ErrorDisplay display("Telvaro", host);
  display.Guard(GetParam().raise);
  EXPECT_TRUE(host.boxes.empty()) << "the box opened inside the handler";
  EXPECT_TRUE(display.BoxOpen());
  host.Run();
  EXPECT_EQ(host.boxes, std::vector<std::string>{std::string("Telvaro: ") + GetParam().text});
  EXPECT_FALSE(display.BoxOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorTexts,
    testing::Values(
        ErrorCase{"Lookup", [] { throw ESockError(TextId::kHostLookupCanceled); },
                  "Host Lookup Canceled."},
        ErrorCase{"NullAddress", [] { throw ESockError(TextId::kNullRemoteAddress); },
                  "Null Remote Address."},
        ErrorCase{"Timer", [] { throw ETimerError(); }, "タイマーを取得できません."},
        ErrorCase{"LogNotCreated",
                  [] { throw EFileError(EFileError::kCannotCreate, "2004-01-03 14-05-09.csv"); },
                  "ファイル 2004-01-03 14-05-09.csv を作成できません."},
        ErrorCase{"LogNotWritten",
                  [] { throw EFileError(EFileError::kCannotWrite, "2004-01-03 14-05-09.csv"); },
                  "ファイル 2004-01-03 14-05-09.csv に書き込めません."},
        ErrorCase{"OtherException", [] { throw std::runtime_error("Done."); }, "Done."},
        ErrorCase{"Unknown", [] { throw 7; }, "Unknown error."}),
    RowName());

TEST(ErrorDisplay, ShowsOneBoxAtATimeAndSendsTheRestToTheStatusLine) {
  FakeHost host;
  ErrorDisplay display("Telvaro", host);
  std::vector<std::string> sink;
  display.SetNestedErrorSink([&](const std::string& text) { sink.push_back(text); });
  host.whileOpen = [&] { display.Show("while open"); };

  display.Show("first");
  display.Show("queued");
  EXPECT_EQ(sink, std::vector<std::string>{"queued."});
  host.Run();
  EXPECT_EQ(host.boxes, std::vector<std::string>{"Telvaro: first."});
  EXPECT_EQ(sink, (std::vector<std::string>{"queued.", "while open."}));
  EXPECT_FALSE(display.BoxOpen());

  host.whileOpen = nullptr;
  display.Show("after");
  host.Run();
  EXPECT_EQ(host.boxes.back(), "Telvaro: after.");
  EXPECT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(sink.size(), 2u);
}

TEST(ErrorDisplay, ShowNowShowsAtOnceInThePlaceOfAQueuedBox) {
  FakeHost host;
  ErrorDisplay display("Telvaro", host);
  std::vector<std::string> sink;
  display.SetNestedErrorSink([&](const std::string& text) { sink.push_back(text); });
  display.Show("tick error");  // queued, not yet shown
  display.ShowNow("save error");
  EXPECT_EQ(host.boxes, std::vector<std::string>{"Telvaro: save error."});
  EXPECT_EQ(sink, std::vector<std::string>{"tick error."});
  EXPECT_FALSE(display.BoxOpen());
  host.Run();
  EXPECT_EQ(host.boxes.size(), 1u) << "the queued box opened after all";
}

TEST(ErrorDisplay, ABoxQueuedByADisplayThatHasGoneNeverOpens) {
  FakeHost host;
  {
    ErrorDisplay ended("Ended", host);
    ended.Show("never shown");
  }
  ErrorDisplay live("Live", host);
  host.Run();
  EXPECT_TRUE(host.boxes.empty());
  live.Show("shown");
  host.Run();
  EXPECT_EQ(host.boxes, std::vector<std::string>{"Live: shown."});
}

}  // namespace
}  // namespace telvaro
