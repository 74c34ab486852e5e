#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RowName.h"
#include "tests/win32/Pump.h"
#include "win32/TSpinEdit.h"
#include "win32/Unit2.h"

namespace {

using namespace std::chrono_literals;
using telvaro::testing_support::PrintTo;
using telvaro::testing_support::RowName;
using win32_testing::Clock;
using win32_testing::milliseconds;
using win32_testing::PumpUntil;
using win32_testing::Since;

// The settings dialog's spin edits, shown, so that they can take the focus.
class SpinEditTest : public testing::Test {
 protected:
  void SetUp() override {
    ::ShowWindow(form_.Handle(), SW_SHOWNOACTIVATE);
    for (int number = 1; number <= 5; ++number)
      form_.SpinEdit(number).OnBeep = [this] { ++beeps_; };
  }
  // A press of the left button on the upper (+1) or lower (-1) half of the buttons.
  void Press(TSpinEdit& spin, int half) {
    RECT buttons{};
    ::GetClientRect(spin.Buttons(), &buttons);
    const int y = half > 0 ? 1 : buttons.bottom - 2;
    ::SendMessageW(spin.Buttons(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, y));
  }
  void Release(TSpinEdit& spin) {
    ::SendMessageW(spin.Buttons(), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  }

  TApplication application_{::GetModuleHandleW(nullptr)};
  TForm2 form_{application_, nullptr};
  int beeps_ = 0;
};

// A press steps at once; held, it steps again after 400 ms, then every 100 ms, and the
// release ends it.
TEST_F(SpinEditTest, AHeldButtonRepeatsAfter400MsThenEvery100Ms) {
  TSpinEdit& spin = form_.SpinEdit(5);  // 1 to 9999
  spin.SetValue(10);
  std::vector<milliseconds> repeats;
  const Clock::time_point start = Clock::now();
  Press(spin, 1);
  EXPECT_EQ(spin.Value(), 11) << "the press itself steps";
  std::string last = spin.Text();
  const auto record = [&] {
    if (spin.Text() != last) {
      last = spin.Text();
      repeats.push_back(Since(start));
    }
    return repeats.size() >= 3;
  };
  ASSERT_TRUE(PumpUntil(application_, record, 2s)) << repeats.size() << " repeats";
  Release(spin);
  const int held = spin.Value();
  win32_testing::PumpFor(application_, 300ms);
  EXPECT_EQ(spin.Value(), held) << "stepped after the release";
  EXPECT_EQ(held, 14);
  ASSERT_EQ(repeats.size(), 3u);
  EXPECT_GE(repeats[0], 399ms);
  EXPECT_LT(repeats[0], 650ms);
  for (std::size_t i = 1; i < repeats.size(); ++i) {
    EXPECT_GE(repeats[i] - repeats[i - 1], 95ms) << "repeat " << i;
    EXPECT_LT(repeats[i] - repeats[i - 1], 300ms) << "repeat " << i;
  }
  EXPECT_EQ(::GetFocus(), spin.Edit()) << "a press puts the focus in its field";
}

struct StepCase {
  const char* name;
  int number;  // SpinEdit1 .. SpinEdit5
  const char* text;
  int half;  // the button pressed, or the arrow key
  const char* after;
};

class SpinEditSteps : public SpinEditTest, public testing::WithParamInterface<StepCase> {};

// One press of a button and one arrow key give the same step, clamped to the range.
TEST_P(SpinEditSteps, AButtonAndAnArrowKeyStepAlike) {
  const StepCase& row = GetParam();
  TSpinEdit& spin = form_.SpinEdit(row.number);
  spin.SetText(row.text);
  Press(spin, row.half);
  Release(spin);
  EXPECT_EQ(spin.Text(), row.after) << "button";
  spin.SetText(row.text);
  ::SendMessageW(spin.Edit(), WM_KEYDOWN, row.half > 0 ? VK_UP : VK_DOWN, 0);
  EXPECT_EQ(spin.Text(), row.after) << "key";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SpinEditSteps,
    testing::Values(StepCase{"Up", 2, "5", 1, "6"},
                    StepCase{"DownAtTheMinimumStays", 2, "0", -1, "0"},
                    StepCase{"UpAtTheMaximumStays", 1, "65535", 1, "65535"},
                    StepCase{"FromNoNumberStepsFromTheMinimum", 3, "abc", 1, "101"},
                    StepCase{"NoLimitWhenTheBoundsAreEqual", 4, "-5", -1, "-6"}),
    RowName());

TEST_F(SpinEditTest, TypedKeysOutsideTheRulesAreDroppedWithABeep) {
  TSpinEdit& spin = form_.SpinEdit(1);
  spin.SetText("");
  for (const wchar_t typed : std::wstring(L"1a-+\r2x"))
    ::SendMessageW(spin.Edit(), WM_CHAR, typed, 0);
  EXPECT_EQ(spin.Text(), "1-+2");
  EXPECT_EQ(beeps_, 3) << "a, Enter and x";
}

// Leaving the field puts a value outside the range back to the nearest bound; text that
// is no number stays.
TEST_F(SpinEditTest, LeavingTheFieldClampsItsValue) {
  TSpinEdit& interval = form_.SpinEdit(2);  // 0 to 60
  interval.SetText("99");
  ::SetFocus(interval.Edit());
  ::SetFocus(form_.Control("Button1"));
  EXPECT_EQ(interval.Text(), "60");
  interval.SetText("1x");
  ::SetFocus(interval.Edit());
  ::SetFocus(form_.Control("Button1"));
  EXPECT_EQ(interval.Text(), "1x");
  EXPECT_EQ(interval.Value(), 0);
}

struct LeavingCase {
  const char* name;
  // Where the focus goes from the field.
  HWND (*gaining)(TForm2& form, HWND otherWindow);
  const char* after;
};

class SpinEditLeaving : public SpinEditTest, public testing::WithParamInterface<LeavingCase> {
 protected:
  void TearDown() override { ::DestroyWindow(other_); }
  // Another top-level window of the program, as the values window or an error box is.
  HWND other_ = ::CreateWindowExW(0, WC_BUTTONW, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 80,
                                  40, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
};

// Only a move to another control of the form clamps; a window that stops being active
// keeps the text as typed.
TEST_P(SpinEditLeaving, ClampsOnlyWhenTheFocusStaysInTheForm) {
  TSpinEdit& interval = form_.SpinEdit(2);  // 0 to 60
  interval.SetText("99");
  ::SetFocus(interval.Edit());
  ASSERT_EQ(::GetFocus(), interval.Edit());
  ::SetFocus(GetParam().gaining(form_, other_));
  EXPECT_NE(::GetFocus(), interval.Edit());
  EXPECT_EQ(interval.Text(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SpinEditLeaving,
    testing::Values(
        LeavingCase{"AnotherControlOfTheForm",
                    [](TForm2& form, HWND) { return form.Control("Button1"); }, "60"},
        LeavingCase{"AnotherWindowOfTheProgram", [](TForm2&, HWND other) { return other; }, "99"},
        LeavingCase{"NoWindowOfTheProgram", [](TForm2&, HWND) -> HWND { return nullptr; }, "99"}),
    RowName());

}  // namespace
