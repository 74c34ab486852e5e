#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Win32Text.h"
#include "tests/win32/Pump.h"
#include "win32/TTimer.h"

namespace {

using namespace std::chrono_literals;
using win32_testing::PumpUntil;

struct OpenBox {
  HWND window = nullptr;
  std::wstring caption;
  std::wstring text;
};

// The message box of this thread that is open now, if any.
OpenBox FindBox() {
  OpenBox box;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM found) -> BOOL {
        wchar_t name[16] = {};
        ::GetClassNameW(window, name, 16);
        if (std::wstring(name) != L"#32770" || !::IsWindowVisible(window)) return TRUE;
        auto& open = *reinterpret_cast<OpenBox*>(found);
        open.window = window;
        wchar_t text[256] = {};
        ::GetWindowTextW(window, text, 256);
        open.caption = text;
        ::GetDlgItemTextW(window, 0xFFFF, text, 256);
        open.text = text;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&box));
  return box;
}

// The real MessageBoxW with the stop icon, one at a time, opened from the loop; timers go
// on while it is open; an error raised meanwhile goes to the status line instead.
TEST(ErrorBox, OneStopBoxAtATimeWhileTimersGoOn) {
  TApplication application(::GetModuleHandleW(nullptr));
  std::vector<std::string> nested;
  application.Errors().SetNestedErrorSink([&](const std::string& text) { nested.push_back(text); });
  TTimer timer;
  int ticks = 0;
  std::vector<OpenBox> seen;
  timer.OnTimer = [&] {
    ++ticks;
    if (ticks == 3) application.Errors().Show("Host Lookup Canceled");
    if (ticks == 6) {
      seen.push_back(FindBox());
      if (seen.back().window != nullptr) {
        ::SendMessageW(seen.back().window, WM_COMMAND, IDOK, 0);
      }
    }
  };
  timer.SetInterval(50);
  timer.SetEnabled(true);
  application.Errors().Show("ファイル C:\\x.csv に書き込めません");
  EXPECT_FALSE(FindBox().window) << "the box opens from the loop, not inside the handler";
  ASSERT_TRUE(PumpUntil(
      application, [&] { return !seen.empty() && !application.Errors().BoxOpen(); }, 10s));
  ASSERT_NE(seen[0].window, nullptr) << "no box was open while the timer ticked";
  EXPECT_EQ(telvaro::Utf8(seen[0].text), "ファイル C:\\x.csv に書き込めません.");
  EXPECT_EQ(telvaro::Utf8(seen[0].caption), application.Title());
  EXPECT_EQ(application.Title(), "win32_tests");
  EXPECT_EQ(nested, std::vector<std::string>{"Host Lookup Canceled."});
  EXPECT_GE(ticks, 6);
}

}  // namespace
