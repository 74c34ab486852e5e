// The main window's status line as the program writes it: texts that come at once cost one
// window call, and the line ends on the latest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Win32Text.h"
#include "tests/support/RowName.h"
#include "tests/win32/MainFixture.h"
#include "tests/win32/Pump.h"
#include "win32/Windows.h"

namespace {

using namespace std::chrono_literals;
using telvaro::testing_support::PrintTo;
using telvaro::testing_support::RowName;
using win32_testing::PumpFor;
using win32_testing::PumpUntil;

std::string Stray(int count) {
  return "Unexpected-UDP-DataReceived " + std::to_string(count) + "Bytes. Abandond.";
}

// Strays of five sizes in turn, as a flood brings them.
std::vector<std::string> Strays(int count) {
  const int sizes[] = {64, 512, 1500, 2047, -1};
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.push_back(Stray(sizes[i % 5]));
  return texts;
}

// Timeouts, each cleared by a reply.
std::vector<std::string> TimeoutsAndReplies(int count) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.push_back(i % 2 == 0 ? "UDP-Unresponced. Retrying." : "");
  return texts;
}

struct Burst {
  const char* name;
  std::vector<std::string> texts;
};

std::vector<std::string> Then(std::vector<std::string> texts, const std::string& last) {
  texts.push_back(last);
  return texts;
}

// Counts the texts that reach the edit.
class CountedEdit {
 public:
  explicit CountedEdit(HWND edit) : edit_(edit) {
    ::SetWindowSubclass(edit_, Counting, 1, reinterpret_cast<DWORD_PTR>(&sets_));
  }
  ~CountedEdit() { ::RemoveWindowSubclass(edit_, Counting, 1); }
  CountedEdit(const CountedEdit&) = delete;
  CountedEdit& operator=(const CountedEdit&) = delete;

  int Sets() const { return sets_; }
  std::string Text() const {
    wchar_t text[256] = {};
    ::GetWindowTextW(edit_, text, 256);
    return telvaro::Utf8(text);
  }

 private:
  static LRESULT CALLBACK Counting(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR, DWORD_PTR sets) {
    if (message == WM_SETTEXT) ++*reinterpret_cast<int*>(sets);
    return ::DefSubclassProc(window, message, wParam, lParam);
  }

  HWND edit_;
  int sets_ = 0;
};

// The main window as the main routine makes it, its status line counted.
struct CountedMain {
  win32_testing::LoopbackMain main_;
  telvaro::Program& program_ = main_.form1->Program();
  CountedEdit edit_{main_.form1->Control("Edit2")};
};

class StatusLineTexts : public testing::TestWithParam<Burst>, protected CountedMain {};
class StatusLineStill : public testing::Test, protected CountedMain {};

// Texts that come faster than the line takes them, as a pass through a flood makes them:
// far fewer window calls than texts, and once the line is still it shows the latest.
TEST_P(StatusLineTexts, ShowsTheLatestWithFewWindowCalls) {
  const std::vector<std::string>& texts = GetParam().texts;
  for (const std::string& text : texts) program_.SetStatusText(text);
  EXPECT_LT(edit_.Sets() * 10, static_cast<int>(texts.size()))
      << edit_.Sets() << " window calls for " << texts.size() << " texts";
  EXPECT_EQ(program_.StatusText(), texts.back());
  EXPECT_TRUE(PumpUntil(
      main_.application, [&] { return edit_.Text() == texts.back(); }, 2s))
      << edit_.Text();
  const int sets = edit_.Sets();
  PumpFor(main_.application, 200ms);
  EXPECT_EQ(edit_.Text(), texts.back()) << "the latest text stays";
  EXPECT_EQ(edit_.Sets(), sets) << "the still line is left alone";
}

INSTANTIATE_TEST_SUITE_P(Bursts, StatusLineTexts,
                         testing::Values(Burst{"StraysOfChangingSizes", Strays(500)},
                                         Burst{"StraysThenAReplyClearsIt", Then(Strays(500), "")},
                                         Burst{"TimeoutsAndRepliesThenAStray",
                                               Then(TimeoutsAndReplies(300), Stray(31))}),
                         RowName());

// Once the line has been still, the next text shows at once again.
TEST_F(StatusLineStill, ShowsAtOnceAfterTheLineWasStill) {
  for (const std::string& text : Strays(10)) program_.SetStatusText(text);
  ASSERT_TRUE(PumpUntil(
      main_.application, [&] { return edit_.Text() == Strays(10).back(); }, 2s));
  PumpFor(main_.application, 200ms);
  const int before = edit_.Sets();
  program_.SetStatusText("UDP-Unresponced. Retrying.");
  EXPECT_EQ(edit_.Text(), "UDP-Unresponced. Retrying.");
  EXPECT_EQ(edit_.Sets(), before + 1);
}

}  // namespace
