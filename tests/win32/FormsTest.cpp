#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/DeviceKinds.h"
#include "core/Win32Text.h"
#include "runtime/Errors.h"
#include "runtime/Version.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"
#include "tests/win32/MainFixture.h"
#include "tests/win32/Pump.h"
#include "win32/Dpi.h"
#include "win32/Unit1.h"
#include "win32/Unit2.h"
#include "win32/Unit3.h"

namespace {

using namespace std::chrono_literals;
using telvaro::testing_support::PrintTo;
using telvaro::testing_support::RowName;
using telvaro::testing_support::TempDir;
using win32_testing::PumpFor;
using win32_testing::PumpUntil;

// The three forms as the main routine makes them, on a loopback INI in a folder of their own.
class Forms : public win32_testing::LoopbackMain {
 public:
  Forms() {
    form2 = std::make_unique<TForm2>(application, form1->Handle());
    form3 = std::make_unique<TForm3>(application, form1->Handle());
    form1->SetDialogs(*form2, *form3);
  }

  std::unique_ptr<TForm2> form2;
  std::unique_ptr<TForm3> form3;
};

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

RECT PlaceInForm(HWND control) {
  RECT rect{};
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(HWND_DESKTOP, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

struct FormCase {
  const char* name;
  TForm& (*form)(Forms&);
  const telvaro::FormDesign& (*design)();
};

class FormLayout : public testing::TestWithParam<FormCase> {
 protected:
  Forms forms_;
};

// At 96 dpi every pixel as designed: the client area, each control's place, the border,
// the font and the background.
TEST_P(FormLayout, IsAsDesignedAt96Dpi) {
  TForm& form = GetParam().form(forms_);
  const telvaro::FormDesign& design = GetParam().design();
  ASSERT_EQ(form.Dpi(), 96u);
  RECT client{};
  ::GetClientRect(form.Handle(), &client);
  EXPECT_EQ(client.right, design.clientWidth);
  EXPECT_EQ(client.bottom, design.clientHeight);

  const LONG_PTR style = ::GetWindowLongPtrW(form.Handle(), GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_EQ(::GetClassLongPtrW(form.Handle(), GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);

  LOGFONTW font{};
  ASSERT_NE(::GetObjectW(form.Font(), sizeof font, &font), 0);
  EXPECT_EQ(telvaro::Utf8(font.lfFaceName), telvaro::kFormFontFace);
  EXPECT_EQ(font.lfHeight, telvaro::kFormFontHeight);
  EXPECT_EQ(font.lfCharSet, telvaro::kFormFontCharset);

  for (const telvaro::ControlDesign& control : design.controls) {
    HWND window = form.Control(control.name);
    const RECT place = PlaceInForm(window);
    const telvaro::DesignRect& rect = control.rect;
    EXPECT_EQ(place.left, rect.left) << control.name;
    EXPECT_EQ(place.top, rect.top) << control.name;
    EXPECT_EQ(::SendMessageW(window, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(form.Font()))
        << control.name;
    if (control.kind == telvaro::ControlKind::kLabel) {
      // A label grows to its caption, never below its design.
      EXPECT_GE(place.right - place.left, rect.width) << control.name;
    } else if (control.kind != telvaro::ControlKind::kComboBox) {
      EXPECT_EQ(place.right - place.left, rect.width) << control.name;
      EXPECT_EQ(place.bottom - place.top, rect.height) << control.name;
    } else {
      EXPECT_EQ(place.right - place.left, rect.width) << control.name;
    }
    EXPECT_EQ((::GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0, control.visible)
        << control.name;
  }
}

// Tab goes through the designed tab stops in order, and nothing else takes the focus by Tab.
TEST_P(FormLayout, TabStopsFollowTheDesignedOrder) {
  TForm& form = GetParam().form(forms_);
  const std::vector<const telvaro::ControlDesign*> order = GetParam().design().TabOrder();
  std::vector<std::string> stops;
  HWND first = ::GetNextDlgTabItem(form.Handle(), nullptr, FALSE);
  for (HWND at = first; at != nullptr && stops.size() <= order.size();) {
    for (const telvaro::ControlDesign& control : GetParam().design().controls) {
      if (form.Control(control.name) == at) stops.emplace_back(control.name);
    }
    at = ::GetNextDlgTabItem(form.Handle(), at, FALSE);
    if (at == first) break;
  }
  std::vector<std::string> designed;
  for (const telvaro::ControlDesign* control : order) designed.emplace_back(control->name);
  EXPECT_EQ(stops, designed);
}

INSTANTIATE_TEST_SUITE_P(
    Designs, FormLayout,
    testing::Values(
        FormCase{"Form1", [](Forms& f) -> TForm& { return *f.form1; }, telvaro::Form1Design},
        FormCase{"Form2", [](Forms& f) -> TForm& { return *f.form2; }, telvaro::Form2Design},
        FormCase{"Form3", [](Forms& f) -> TForm& { return *f.form3; }, telvaro::Form3Design}),
    RowName());

TEST(MainWindow, StartsWithItsCaptionIdleButtonsAndAnEmptyStatusLine) {
  Forms forms;
  TForm1& form = *forms.form1;
  EXPECT_EQ(form.Caption(), telvaro::VersionText());
  EXPECT_TRUE(::IsWindowEnabled(form.Control("Button2")));
  EXPECT_TRUE(::IsWindowEnabled(form.Control("Button3")));
  EXPECT_FALSE(::GetWindowLongPtrW(form.Control("Label1"), GWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ(::GetWindowTextLengthW(form.Control("Edit2")), 0);
  EXPECT_TRUE(::GetWindowLongPtrW(form.Control("Edit2"), GWL_STYLE) & ES_READONLY);
  EXPECT_EQ(ClassOf(form.Control("Button1")), L"Button");
}

// The settings dialog, answered from the loop that its modal showing runs.
class SettingsDialog : public testing::Test {
 protected:
  std::optional<telvaro::TMonitorSettings> OpenAndAnswer(const telvaro::TMonitorSettings& settings,
                                                         std::function<void(TForm2&)> answer) {
    forms_.application.Post([this, answer] { answer(*forms_.form2); });
    return forms_.form2->Open(settings);
  }
  Forms forms_;
};

TEST_F(SettingsDialog, OkHandsBackWhatTheFieldsHold) {
  telvaro::TMonitorSettings settings;
  settings.IPAddress = "127.0.0.1";
  settings.PortNo = 65536;
  settings.TimeOut = 0;
  settings.DeviceName = 40;
  int listed = 0;
  const auto chosen = OpenAndAnswer(settings, [&](TForm2& form) {
    listed = form.DeviceList().Count();
    form.Button1Click();
  });
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->IPAddress, "127.0.0.1");
  EXPECT_EQ(chosen->PortNo, 65535);
  EXPECT_EQ(chosen->TimeOut, 100);
  EXPECT_EQ(chosen->DeviceName, -1);
  EXPECT_EQ(listed, 28);
  EXPECT_FALSE(forms_.form2->Showing());
}

TEST_F(SettingsDialog, CancelAndTheCloseBoxHandBackNothing) {
  telvaro::TMonitorSettings settings;
  EXPECT_FALSE(OpenAndAnswer(settings, [](TForm2& form) {
    form.SpinEdit(1).SetValue(7);
    form.Button2Click();
  }));
  EXPECT_FALSE(
      OpenAndAnswer(settings, [](TForm2& form) { ::SendMessageW(form.Handle(), WM_CLOSE, 0, 0); }));
  // Opened again, the list still holds the 28 kinds once each.
  EXPECT_EQ(forms_.form2->DeviceList().Count(), 28);
}

// Typed characters through the real window message; pasted text is another matter.
TEST_F(SettingsDialog, TheAddressFieldTakesDigitsDotsAndBackspaceOnly) {
  HWND edit = forms_.form2->Control("Edit1");
  ::SetWindowTextW(edit, L"");
  for (const wchar_t typed : std::wstring(L"1a2.\u30423 -\r\t\x16")) {
    ::SendMessageW(edit, WM_CHAR, typed, 0);
  }
  wchar_t text[32] = {};
  ::GetWindowTextW(edit, text, 32);
  EXPECT_EQ(std::wstring(text), L"12.3");
  ::SendMessageW(edit, WM_CHAR, L'\b', 0);
  ::GetWindowTextW(edit, text, 32);
  EXPECT_EQ(std::wstring(text), L"12.");
}

// Escape presses nothing, Enter in a field presses nothing, Enter on a focused button
// presses that button.
TEST_F(SettingsDialog, EnterPressesOnlyAFocusedButtonAndEscapeNothing) {
  std::vector<std::string> seen;
  const auto chosen = OpenAndAnswer({}, [&](TForm2& form) {
    const auto key = [&](HWND to, WPARAM code) {
      MSG message{to, WM_KEYDOWN, code, 0, 0, {}};
      if (!form.PreTranslate(message)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
    };
    key(form.Control("Edit1"), VK_ESCAPE);
    key(form.Control("Edit1"), VK_RETURN);
    seen.push_back(form.Showing() ? "open" : "closed");
    ::SetFocus(form.Control("Button1"));
    key(form.Control("Button1"), VK_ESCAPE);
    seen.push_back(form.Showing() ? "open" : "closed");
    key(form.Control("Button1"), VK_RETURN);
    seen.push_back(form.Showing() ? "open" : "closed");
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"open", "open", "closed"}));
  EXPECT_TRUE(chosen) << "Enter on OK is OK";
}

// Escape closes a dropped-down device list and nothing else: the dialog stays, and the
// next Escape presses nothing either.
TEST_F(SettingsDialog, EscapeClosesOnlyADroppedDownList) {
  std::vector<std::string> seen;
  OpenAndAnswer({}, [&](TForm2& form) {
    HWND combo = form.Control("ComboBox1");
    ::SetFocus(combo);
    ::SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    const auto dropped = [&] { return ::SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; };
    seen.push_back(dropped() ? "dropped" : "closed");
    const auto escape = [&] {
      MSG message{::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
      if (!form.PreTranslate(message)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
      PumpFor(forms_.application, 50ms);
      seen.push_back(dropped() ? "dropped" : "closed");
      seen.push_back(form.Showing() ? "open" : "shut");
    };
    escape();
    escape();
    form.Button2Click();
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"dropped", "closed", "open", "closed", "open"}));
}

// Modal: the main window is disabled while it shows. Centred on its first showing, then
// where the user left it; the control that had the focus when it closed has it again.
TEST_F(SettingsDialog, IsModalCentredFirstThenKeptWhereLeftWithItsFocus) {
  HWND dialog = forms_.form2->Handle();
  bool mainEnabled = true;
  RECT first{};
  OpenAndAnswer({}, [&](TForm2& form) {
    mainEnabled = ::IsWindowEnabled(forms_.form1->Handle()) != FALSE;
    ::GetWindowRect(dialog, &first);
    ::SetWindowPos(dialog, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::SetFocus(form.Control("Button2"));
    form.Button2Click();
  });
  EXPECT_FALSE(mainEnabled);
  EXPECT_TRUE(::IsWindowEnabled(forms_.form1->Handle()));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(dialog, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  EXPECT_LE(std::abs((first.left + first.right) - (work.left + work.right)), 1);
  EXPECT_LE(std::abs((first.top + first.bottom) - (work.top + work.bottom)), 1);

  RECT second{};
  HWND focus = nullptr;
  OpenAndAnswer({}, [&](TForm2& form) {
    ::GetWindowRect(dialog, &second);
    focus = ::GetFocus();
    form.Button2Click();
  });
  EXPECT_EQ(second.left, 30);
  EXPECT_EQ(second.top, 40);
  EXPECT_EQ(focus, forms_.form2->Control("Button2"));
}

TEST_F(SettingsDialog, TheFirstShowingFocusesTheAddress) {
  HWND focus = nullptr;
  OpenAndAnswer({}, [&](TForm2& form) {
    focus = ::GetFocus();
    form.Button2Click();
  });
  EXPECT_EQ(focus, forms_.form2->Control("Edit1"));
}

// The device list shows 8 entries when dropped down, and is as wide as its longest name.
TEST_F(SettingsDialog, TheDeviceListShowsEightEntriesAndItsLongestNameWhole) {
  OpenAndAnswer({}, [](TForm2& form) { form.Button2Click(); });
  HWND combo = forms_.form2->Control("ComboBox1");
  EXPECT_EQ(::SendMessageW(combo, CB_GETMINVISIBLE, 0, 0), telvaro::kDeviceListVisible);
  EXPECT_EQ(::GetWindowLongPtrW(combo, GWL_STYLE) & CBS_SORT, 0);
  EXPECT_EQ(::GetWindowLongPtrW(combo, GWL_STYLE) & 3, CBS_DROPDOWN);
  HDC dc = ::GetDC(combo);
  const HGDIOBJ old = ::SelectObject(dc, forms_.form2->Font());
  LONG widest = 0;
  for (const std::string& name : telvaro::DisplayNames()) {
    const std::wstring text = telvaro::Wide(name);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    widest = std::max(widest, size.cx);
  }
  ::SelectObject(dc, old);
  ::ReleaseDC(combo, dc);
  const LRESULT dropped = ::SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0);
  EXPECT_GE(dropped, widest + ::GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_GT(dropped, 141) << "the longest names are wider than the field";
}

// A socket that cannot be made ends the start before any window shows.
TEST(MainWindow, ASocketThatCannotBeMadeIsAnErrorBeforeTheWindowShows) {
  struct NoSockets final : telvaro::SocketLayer {
    Socket OpenUdp(std::uint16_t, std::string& error) override {
      error = "no sockets here";
      return kNoSocket;
    }
  } sockets;
  TempDir folder;
  TempDir::Write(folder.File("Telvaro.ini"), "[Setup]\r\nIPAddress=127.0.0.1\r\n");
  TApplication application(::GetModuleHandleW(nullptr));
  telvaro::ProgramOptions options;
  options.iniPath = folder.File("Telvaro.ini");
  try {
    TForm1 form(application, options, sockets);
    ADD_FAILURE() << "made the main window";
  } catch (const telvaro::ESockError& error) {
    EXPECT_STREQ(error.what(), "Cannot bind the UDP socket: no sockets here");
  }
  EXPECT_EQ(::FindWindowW(L"TelvaroForm", nullptr), nullptr);
}

// Logging off or shutting down ends the process with no close: the settings are saved then
// as at 終了, and not when the end of the session was called off.
TEST(MainWindow, TheEndOfTheSessionSavesTheSettings) {
  Forms forms;
  telvaro::TMonitorSettings settings = forms.form1->Program().Settings();
  settings.PortNo = 6001;
  forms.form1->Program().SetSettings(settings);
  ::SendMessageW(forms.form1->Handle(), WM_ENDSESSION, FALSE, 0);
  EXPECT_EQ(TempDir::Read(forms.ini_).find("PortNo=6001"), std::string::npos);
  ::SendMessageW(forms.form1->Handle(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_NE(TempDir::Read(forms.ini_).find("PortNo=6001\r\n"), std::string::npos)
      << TempDir::Read(forms.ini_);
}

TEST(VersionDialog, TheAddressOpensFromAClickAndTheDialogStays) {
  Forms forms;
  TForm3& form = *forms.form3;
  std::vector<std::pair<HWND, std::wstring>> opened;
  form.SetAddressOpener(
      [&](HWND owner, const std::wstring& address) { opened.emplace_back(owner, address); });
  bool stayed = false;
  forms.application.Post([&] {
    HWND label = form.Control("Label3");
    ::SendMessageW(label, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    ::SendMessageW(label, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    stayed = form.Showing();
    form.Button1Click();
  });
  form.SetVersionText(telvaro::VersionText());
  form.ShowModal();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, form.Handle());
  EXPECT_EQ(opened[0].second, L"https://example.com/telvaro/");
  EXPECT_TRUE(stayed);
  wchar_t text[64] = {};
  ::GetWindowTextW(form.Control("Label2"), text, 64);
  EXPECT_EQ(telvaro::Utf8(text), telvaro::VersionText());
}

// The designed layout and font scaled by DPI / 96: at 144 dpi half as large again.
TEST(Dpi, ScalesTheDesignAndTheFont) {
  EXPECT_EQ(win32::Scaled(324, 144), 486);
  EXPECT_EQ(win32::Scaled(325, 144), 488);
  const RECT rect = win32::Scaled(telvaro::DesignRect{9, 44, 75, 25}, 120);
  EXPECT_EQ(rect.left, 11);
  EXPECT_EQ(rect.top, 55);
  EXPECT_EQ(rect.right - rect.left, 94);
  EXPECT_EQ(rect.bottom - rect.top, 31);
  const HFONT font = win32::MakeFormFont(144);
  LOGFONTW log{};
  ::GetObjectW(font, sizeof log, &log);
  ::DeleteObject(font);
  EXPECT_EQ(log.lfHeight, -18);
}

}  // namespace
