// The values window's Win32 side: the list view's cells and tick boxes as the presenter has
// them, ticked from the keyboard and by a click; the plot's GDI drawing of the shared
// picture, line ends and clipping, whole and piece by piece, and its PNG file; a log read
// aside whose end comes back through the message loop; the system's file dialogs, which
// leave the working folder alone; how the main window opens it, and its DPI scaling.
#include <gtest/gtest.h>
// clang-format off
#include "win32/Windows.h"
#include <dlgs.h>
#include <wincodec.h>
// clang-format on

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/LogReader.h"
#include "core/Win32Text.h"
#include "tests/support/HeldReader.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"
#include "tests/win32/MainFixture.h"
#include "tests/win32/Pump.h"
#include "win32/Dpi.h"
#include "win32/FileDialog.h"
#include "win32/TaskPoster.h"
#include "win32/TrendPlot.h"
#include "win32/Unit1.h"
#include "win32/ValuesWindow.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using telvaro::testing_support::HeldReader;
using telvaro::testing_support::PrintTo;
using telvaro::testing_support::RowName;
using telvaro::testing_support::TempDir;
using telvaro::testing_support::WorkingDirectory;
using win32_testing::PumpFor;
using win32_testing::PumpUntil;

// The main window as the main routine makes it, on a loopback INI; replies go straight into
// its history, as the log hands them on.
class Main : public win32_testing::LoopbackMain {
 public:
  // A reply to a request for D0 to D9, `second` seconds after 14:05:10, carrying `carried`
  // words counting up from `from`.
  void Line(int second, int from, int carried = 10) {
    telvaro::ValueArray values{};
    for (int i = 0; i < carried; ++i) {
      values[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(from + i);
    }
    form1->Program().History().LineStored(
        telvaro::LocalTimeOf(telvaro::SecondsOf({2004, 1, 3, 14, 5, 10}) + second),
        {values, carried, 10, {0xA8, 0}, 1000});
  }
  ValuesWindow& Values() {
    form1->ShowValues();
    return *form1->Values();
  }
};

// A row as the list view shows it: "D0 [x] | 0 | 0000", its texts asked for as it draws them.
std::string RowShown(HWND list, int row) {
  std::string shown;
  for (int column = 0; column < 3; ++column) {
    wchar_t text[64] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 64;
    ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&item));
    shown += (column > 0 ? " | " : "") + telvaro::Utf8(text);
    const UINT box = ListView_GetItemState(list, row, LVIS_STATEIMAGEMASK) >> 12;
    if (column == 0 && box == 2) shown += " [x]";
    if (column == 0 && box != 1 && box != 2) shown += " [no box]";
  }
  return shown;
}

void Key(HWND window, WPARAM key) {
  ::SendMessageW(window, WM_KEYDOWN, key, 0);
  if (key == VK_SPACE) ::SendMessageW(window, WM_CHAR, L' ', 0);
  ::SendMessageW(window, WM_KEYUP, key, 0);
}

// Pixels as a DIB holds them, top row first.
struct Pixels {
  int width = 0, height = 0, stride = 0;
  std::vector<std::uint8_t> bgr;
  COLORREF At(int x, int y) const {
    const std::uint8_t* p = &bgr[static_cast<std::size_t>(y * stride + x * 3)];
    return RGB(p[2], p[1], p[0]);
  }
  bool operator==(const Pixels&) const = default;
};

Pixels PixelsOf(const PlotPixels& plot) {
  return {plot.width, plot.height, plot.stride, plot.bgr};
}

// What `draw` paints into a fresh bitmap of that size.
template <class Draw>
Pixels Painted(int width, int height, Draw draw) {
  Pixels pixels{width, height, (width * 3 + 3) / 4 * 4, {}};
  BITMAPINFO info{};
  info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = ::CreateCompatibleDC(nullptr);
  const HGDIOBJ old = ::SelectObject(dc, bitmap);
  draw(dc);
  ::GdiFlush();
  const auto* first = static_cast<const std::uint8_t*>(bits);
  pixels.bgr.assign(first, first + static_cast<std::size_t>(pixels.stride) * height);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  ::DeleteObject(bitmap);
  return pixels;
}

// What a window shows on screen now.
Pixels OnScreen(HWND window) {
  RECT client{};
  ::GetClientRect(window, &client);
  HDC screen = ::GetDC(window);
  Pixels shown = Painted(client.right, client.bottom, [&](HDC dc) {
    ::BitBlt(dc, 0, 0, client.right, client.bottom, screen, 0, 0, SRCCOPY);
  });
  ::ReleaseDC(window, screen);
  return shown;
}

// A PNG file read back through WIC, as 24-bit rows.
Pixels ReadPng(const std::string& path) {
  IWICImagingFactory* factory = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  Pixels pixels;
  UINT width = 0, height = 0;
  const std::wstring name = telvaro::Wide(path);
  if (SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&factory))) &&
      SUCCEEDED(factory->CreateDecoderFromFilename(name.c_str(), nullptr, GENERIC_READ,
                                                   WICDecodeMetadataCacheOnDemand, &decoder)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&width, &height)) &&
      SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
      SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone,
                                      nullptr, 0, WICBitmapPaletteTypeCustom))) {
    pixels.width = static_cast<int>(width);
    pixels.height = static_cast<int>(height);
    pixels.stride = (pixels.width * 3 + 3) / 4 * 4;
    pixels.bgr.resize(static_cast<std::size_t>(pixels.stride) * height);
    if (FAILED(converter->CopyPixels(nullptr, static_cast<UINT>(pixels.stride),
                                     static_cast<UINT>(pixels.bgr.size()), pixels.bgr.data()))) {
      pixels = {};
    }
  }
  for (IUnknown* held : std::initializer_list<IUnknown*>{converter, frame, decoder, factory}) {
    if (held != nullptr) held->Release();
  }
  return pixels;
}

bool HasColour(const Pixels& pixels, COLORREF colour, const RECT& area) {
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if (pixels.At(x, y) == colour) return true;
    }
  }
  return false;
}

// A plain top-level window to hold a plot on its own.
class Holder {
 public:
  Holder()
      : window_(::CreateWindowExW(0, WC_STATICW, L"plot",
                                  WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 480,
                                  320, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr)) {}
  ~Holder() { ::DestroyWindow(window_); }
  HWND Handle() const { return window_; }

 private:
  HWND window_;
};

class ComReady {
 public:
  ComReady() : ready_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComReady() {
    if (ready_) ::CoUninitialize();
  }

 private:
  bool ready_;
};

TEST(ValuesTable, ShowsThePresentersCellsAndTicksFromTheKeyboardAndAClick) {
  Main main;
  main.Line(0, 0);
  ValuesWindow& values = main.Values();
  HWND list = values.Table();
  ASSERT_EQ(ListView_GetItemCount(list), 10);
  EXPECT_EQ(RowShown(list, 0), "D0 [x] | 0 | 0000");
  EXPECT_EQ(RowShown(list, 9), "D9 | 9 | 0009");
  main.Line(1, -3, 2);
  EXPECT_EQ(RowShown(list, 0), "D0 [x] | -3 | FFFD");
  EXPECT_EQ(RowShown(list, 1), "D1 | -2 | FFFE");
  EXPECT_EQ(RowShown(list, 2), "D2 |  | ") << "a word the reply did not carry is empty";

  // The arrows move, Space ticks and unticks the focused row, and its character does
  // nothing more.
  ::SetFocus(list);
  Key(list, VK_DOWN);
  Key(list, VK_SPACE);
  EXPECT_EQ(RowShown(list, 1), "D1 [x] | -2 | FFFE");
  Key(list, VK_SPACE);
  EXPECT_EQ(RowShown(list, 1), "D1 | -2 | FFFE");

  // Eight at most: the ninth stays unticked and the window says why.
  for (int row = 1; row <= 8; ++row) {
    Key(list, VK_SPACE);
    Key(list, VK_DOWN);
  }
  EXPECT_EQ(RowShown(list, 7), "D7 [x] |  | ");
  EXPECT_EQ(RowShown(list, 8), "D8 |  | ");
  EXPECT_EQ(values.ProblemText(), "一度に表示できるのは 8 個までです");
  Key(list, VK_UP);
  Key(list, VK_UP);
  Key(list, VK_SPACE);
  EXPECT_EQ(RowShown(list, 7), "D7 |  | ");
  EXPECT_EQ(values.ProblemText(), "");

  // A click on a row's box, found where the list view says it is.
  RECT bounds{};
  ListView_GetItemRect(list, 9, &bounds, LVIR_BOUNDS);
  LVHITTESTINFO hit{};
  hit.pt = {bounds.left, (bounds.top + bounds.bottom) / 2};
  while (hit.pt.x < bounds.right &&
         (ListView_HitTest(list, &hit) != 9 || (hit.flags & LVHT_ONITEMSTATEICON) == 0)) {
    ++hit.pt.x;
  }
  ASSERT_LT(hit.pt.x, bounds.right) << "no tick box in the row";
  ::PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(hit.pt.x, hit.pt.y));
  ::PostMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(hit.pt.x, hit.pt.y));
  EXPECT_TRUE(PumpUntil(
      main.application, [&] { return RowShown(list, 9) == "D9 [x] |  | "; }, 2s))
      << RowShown(list, 9);
}

struct SegmentCase {
  const char* name;
  telvaro::Segment segment;
  bool clipped;
  std::vector<POINT> drawn, left;
};

class PlotLines : public testing::TestWithParam<SegmentCase> {};

// GDI leaves out a line's last pixel; the picture's lines have both ends, and a clipped one
// stays inside the trends' area (columns 4 to 7).
TEST_P(PlotLines, DrawBothEndsAndKeepToTheirArea) {
  constexpr COLORREF kColour = RGB(0x1f, 0x77, 0xb4);
  telvaro::PlotPicture picture;
  picture.area = {4, 0, 4, 12};
  picture.items.push_back(telvaro::PictureItem::Fill({0, 0, 12, 12}, {0xff, 0xff, 0xff}));
  picture.items.push_back(
      telvaro::PictureItem::Lines({GetParam().segment}, {0x1f, 0x77, 0xb4}, GetParam().clipped));
  HFONT font = win32::MakeFormFont(96);
  const Pixels pixels = Painted(12, 12, [&](HDC dc) { DrawPicture(dc, picture, font); });
  ::DeleteObject(font);
  for (const POINT& p : GetParam().drawn) {
    EXPECT_EQ(pixels.At(p.x, p.y), kColour) << p.x << "," << p.y;
  }
  for (const POINT& p : GetParam().left) {
    EXPECT_EQ(pixels.At(p.x, p.y), RGB(0xff, 0xff, 0xff)) << p.x << "," << p.y;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Segments, PlotLines,
    testing::Values(
        SegmentCase{"Across", {{2, 3}, {8, 3}}, false, {{2, 3}, {5, 3}, {8, 3}}, {{1, 3}, {9, 3}}},
        SegmentCase{"Down", {{4, 1}, {4, 9}}, false, {{4, 1}, {4, 9}}, {{4, 0}, {4, 10}}},
        SegmentCase{"Up", {{4, 9}, {4, 1}}, false, {{4, 9}, {4, 1}}, {{4, 10}, {4, 0}}},
        SegmentCase{"Slanting", {{1, 1}, {6, 6}}, false, {{1, 1}, {3, 3}, {6, 6}}, {{7, 7}}},
        SegmentCase{"OnePixel", {{5, 5}, {5, 5}}, false, {{5, 5}}, {{4, 5}, {6, 5}, {5, 6}}},
        SegmentCase{"Clipped", {{0, 5}, {11, 5}}, true, {{4, 5}, {7, 5}}, {{3, 5}, {8, 5}}}),
    RowName());

// Between steps of the time axis only the newest columns are drawn again; the screen must
// still show what a whole drawing shows, texts included.
TEST(PlotOnScreen, NewReadingsDrawnPieceByPieceMakeTheWholePicture) {
  Holder holder;
  TrendPlot plot(holder.Handle(), ::GetModuleHandleW(nullptr));
  HFONT font = win32::MakeFormFont(96);
  plot.SetFont(font);
  telvaro::TrendPicture picture(plot);
  plot.SetPicture(&picture);
  ::SetWindowPos(plot.Handle(), nullptr, 0, 0, 400, 240, SWP_NOZORDER);
  const std::int64_t from = telvaro::SecondsOf({2004, 1, 3, 14, 0, 0});
  // Two trends apart: 0 and 100 by turns, and half as much.
  std::vector<telvaro::Stretch> readings, halves;
  const auto next = [&] {
    const auto t = from + static_cast<std::int64_t>(readings.size()) * 5;
    const auto v = static_cast<std::int16_t>(readings.size() % 2 == 0 ? 0 : 100);
    const auto half = static_cast<std::int16_t>(v / 2);
    const bool joined = !readings.empty();
    halves.push_back({t, t, half, half, joined});
    readings.push_back({t, t, v, v, joined});
  };
  for (int i = 0; i < 10; ++i) next();
  picture.SetSeries({{"D0", 0, readings}, {"値2", 3, halves}}, from,
                    from + telvaro::kTrendSeconds + telvaro::kTrendStep);
  plot.Redraw(picture.Whole());
  TApplication application(::GetModuleHandleW(nullptr));
  PumpFor(application, 100ms);
  for (int step = 0; step < 5; ++step) {
    for (int i = 0; i < 3; ++i) {
      next();
      const telvaro::Rect changed =
          telvaro::Joined(picture.Add(0, readings.back()), picture.Add(1, halves.back()));
      EXPECT_LT(changed.width, picture.Whole().width / 4) << "only the newest columns";
      plot.Redraw(changed);
    }
    PumpFor(application, 30ms);
  }
  const Pixels whole = PixelsOf(plot.Render());
  const Pixels shown = OnScreen(plot.Handle());
  ::DeleteObject(font);
  ASSERT_EQ(whole.width, 400);
  ASSERT_EQ(whole.height, 240);
  const telvaro::Rect area = picture.Area();
  const RECT inside{area.left, area.top, area.left + area.width, area.top + area.height};
  EXPECT_TRUE(HasColour(whole, TrendPlot::Colour(0), inside));
  EXPECT_TRUE(HasColour(whole, TrendPlot::Colour(3), inside));
  EXPECT_TRUE(HasColour(whole, RGB(0, 0, 0), {0, 0, 400, 240})) << "the labels";
  EXPECT_TRUE(shown == whole);
}

// 画像を保存: the plot as drawn, pixel for pixel, in a PNG file; a name that cannot be a
// file says so and leaves no file behind.
TEST(ValuesPicture, IsThePlotAsDrawnInAPngFile) {
  Main main;
  for (int second = 0; second < 20; ++second) main.Line(second, second * 50 - 500);
  ValuesWindow& values = main.Values();
  PumpFor(main.application, 50ms);
  TempDir pictures;
  const std::string png = pictures.File("trend.png");
  ASSERT_TRUE(values.SavePicture(png)) << values.ProblemText();
  const Pixels drawn = PixelsOf(values.Plot().Render());
  RECT plot{};
  ::GetClientRect(values.Plot().Handle(), &plot);
  EXPECT_EQ(drawn.width, plot.right);
  EXPECT_EQ(drawn.height, plot.bottom);
  EXPECT_TRUE(HasColour(drawn, TrendPlot::Colour(0), {0, 0, drawn.width, drawn.height}));
  const Pixels saved = ReadPng(png);
  EXPECT_EQ(saved.width, drawn.width);
  EXPECT_TRUE(saved == drawn);

  const std::string nowhere = pictures.File("no folder") + "\\trend.png";
  EXPECT_FALSE(values.SavePicture(nowhere));
  EXPECT_EQ(values.ProblemText(), "画像 trend.png を保存できません");
  EXPECT_FALSE(std::filesystem::exists(telvaro::testing_support::PathOf(nowhere)));
  EXPECT_TRUE(values.SavePicture(png));
  EXPECT_EQ(values.ProblemText(), "");
}

// The log is read in a thread of its own while replies go on arriving; its end comes back
// through the main thread's messages, and the table then shows the log's words.
TEST(ValuesLog, ReadAsideArrivesThroughTheMessageLoop) {
  Main main;
  HeldReader reader;
  ValuesWindow values(main.application.Instance(), main.form1->Program(), main.form1->Handle(),
                      reader.Read());
  values.Open();
  main.Line(0, 0);
  HWND list = values.Table();
  TempDir logs;
  TempDir::Write(logs.File("older.csv"), telvaro::testing_support::CountingLog(3, 10));
  values.OpenLog(logs.File("older.csv"));
  EXPECT_EQ(values.StatusText(), "読み込み中…");
  for (int second = 1; second <= 3; ++second) main.Line(second, second);
  PumpFor(main.application, 50ms);
  EXPECT_TRUE(values.Loading());
  EXPECT_EQ(RowShown(list, 9), "D9 | 12 | 000C");

  reader.Release();
  ASSERT_TRUE(PumpUntil(
      main.application, [&] { return !values.Loading(); }, 5s));
  ASSERT_TRUE(values.ShowingLog()) << values.ProblemText();
  EXPECT_EQ(RowShown(list, 0), "値1 [x] | 200 | 00C8");
  EXPECT_EQ(RowShown(list, 9), "値10 | 209 | 00D1");
  EXPECT_EQ(values.StatusText(), "older.csv (3 行)");
  EXPECT_EQ(values.TimeText(), "2004-01-02 10:00:02");
  EXPECT_TRUE(::IsWindowEnabled(values.LiveButton()));

  ::SendMessageW(values.LiveButton(), BM_CLICK, 0, 0);
  EXPECT_EQ(RowShown(list, 0), "D0 [x] | 3 | 0003");
  EXPECT_FALSE(::IsWindowEnabled(values.LiveButton()));
}

// The forms' keyboard rules, from the program's loop: Tab walks the enabled tab stops and
// comes round, Escape presses nothing, Enter on a focused button presses it, and the
// control that had the focus has it again when the window is activated.
TEST(ValuesKeys, FollowTheFormsRulesThroughTheProgramsLoop) {
  Main main;
  main.Line(0, 0);
  ValuesWindow& values = main.Values();
  ASSERT_TRUE(PumpUntil(
      main.application, [&] { return ::GetActiveWindow() == values.Handle(); }, 2s));
  const auto key = [&](WPARAM code) {
    ::PostMessageW(::GetFocus(), WM_KEYDOWN, code, 0);
    ::PostMessageW(::GetFocus(), WM_KEYUP, code, 0);
    PumpFor(main.application, 30ms);
  };
  ::SetFocus(values.Table());
  std::vector<HWND> walked;
  for (int i = 0; i < 3; ++i) {
    key(VK_TAB);
    walked.push_back(::GetFocus());
  }
  EXPECT_EQ(walked, (std::vector<HWND>{values.OpenButton(), values.SaveButton(), values.Table()}))
      << "the disabled ライブ表示 is passed over";
  key(VK_ESCAPE);
  EXPECT_TRUE(::IsWindowVisible(values.Handle()));

  TempDir::Write(main.folder.File("older.csv"), telvaro::testing_support::CountingLog(3, 10));
  values.OpenLog(main.folder.File("older.csv"));
  ASSERT_TRUE(PumpUntil(
      main.application, [&] { return !values.Loading(); }, 5s));
  ASSERT_TRUE(values.ShowingLog()) << values.ProblemText();
  ASSERT_TRUE(::IsWindowEnabled(values.LiveButton()));
  ::SetFocus(values.LiveButton());
  ::SetActiveWindow(main.form1->Handle());
  PumpFor(main.application, 30ms);
  ::SetActiveWindow(values.Handle());
  PumpFor(main.application, 30ms);
  EXPECT_EQ(::GetFocus(), values.LiveButton()) << "the focus kept over the activation";
  key(VK_RETURN);
  EXPECT_FALSE(values.ShowingLog()) << "Enter pressed ライブ表示";
}

// Tasks posted from other threads all run, in the thread that made the poster, each
// thread's in the order posted.
TEST(TaskPoster, RunsEveryTaskFromOtherThreadsInItsOwn) {
  TApplication application(::GetModuleHandleW(nullptr));
  TaskPoster poster;
  constexpr int kThreads = 4, kTasks = 500;
  const DWORD mainThread = ::GetCurrentThreadId();
  std::vector<std::vector<int>> ran(kThreads);
  int elsewhere = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kTasks; ++i) {
        poster.Post([&, t, i] {
          if (::GetCurrentThreadId() != mainThread) ++elsewhere;
          ran[static_cast<std::size_t>(t)].push_back(i);
        });
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const auto all = [&] {
    for (const auto& r : ran) {
      if (r.size() != kTasks) return false;
    }
    return true;
  };
  ASSERT_TRUE(PumpUntil(application, all, 5s));
  EXPECT_EQ(elsewhere, 0);
  for (const auto& r : ran) {
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(r[static_cast<std::size_t>(i)], i);
  }
}

// The system's file dialog, answered from a timer of the main thread while it pumps.
struct DialogAnswer {
  // Typed into the name field and accepted, one after the other. Each answer is a whole
  // path: the dialog runs in a thread of its own, which may not yet have gone into a folder
  // typed before when the next answer comes.
  std::vector<std::wstring> typed;
  // The dialog's thread held up, as a stalled network folder holds it, until the main
  // thread has handled a few messages meanwhile.
  bool stall = false;
  std::string title, types, proposed;
  DWORD dialogThread = 0;
  int ticks = 0;
  int ticksWhileStalled = 0;
  std::size_t answered = 0;
};
DialogAnswer* answering = nullptr;

// Held up in the dialog's thread: at most 3 s, so that a dialog in the main thread, which
// no timer can then release, makes the test fail rather than wait.
std::atomic<bool> stalling = false, released = false;
HHOOK stallHook = nullptr;
LRESULT CALLBACK Stall(int code, WPARAM wParam, LPARAM lParam) {
  if (!released) {
    stalling = true;
    for (int i = 0; i < 300 && !released; ++i) ::Sleep(10);
    released = true;
    stalling = false;
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
  wchar_t name[16] = {};
  ::GetClassNameW(window, name, 16);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  if (process == ::GetCurrentProcessId() && ::IsWindowVisible(window) &&
      std::wstring(name) == L"#32770") {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

std::string ItemText(HWND dialog, int id) {
  wchar_t text[256] = {};
  ::GetDlgItemTextW(dialog, id, text, 256);
  return telvaro::Utf8(text);
}

void CALLBACK Answer(HWND, UINT, UINT_PTR, DWORD) {
  DialogAnswer& answer = *answering;
  ++answer.ticks;
  HWND dialog = nullptr;
  ::EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&dialog));
  if (dialog != nullptr && answer.ticks > 250) {
    // Not closed by the answer: the test fails rather than waits for ever.
    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  if (dialog != nullptr && answer.dialogThread == 0) {
    answer.dialogThread = ::GetWindowThreadProcessId(dialog, nullptr);
    if (answer.stall) {
      released = false;
      stallHook = ::SetWindowsHookExW(WH_GETMESSAGE, Stall, nullptr, answer.dialogThread);
      ::PostMessageW(dialog, WM_NULL, 0, 0);
    }
  }
  if (stalling && ++answer.ticksWhileStalled == 5) released = true;
  if (stallHook != nullptr && released && !stalling) {
    ::UnhookWindowsHookEx(stallHook);
    stallHook = nullptr;
  }
  // A few ticks between answers, for the dialog to take each.
  if (dialog == nullptr || stallHook != nullptr || answer.answered == answer.typed.size() ||
      answer.ticks < 5 * static_cast<int>(answer.answered + 1)) {
    return;
  }
  // The name field: an edit in older dialogs, a combo box in newer ones.
  const int field = ::GetDlgItem(dialog, cmb13) != nullptr ? cmb13 : edt1;
  if (answer.answered == 0) {
    wchar_t title[64] = {};
    ::GetWindowTextW(dialog, title, 64);
    answer.title = telvaro::Utf8(title);
    answer.types = ItemText(dialog, cmb1);
    answer.proposed = ItemText(dialog, field);
  }
  ::SetDlgItemTextW(dialog, field, answer.typed[answer.answered++].c_str());
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
}

// Presses the button and answers the dialog it opens with the path, until its answer is taken.
DialogAnswer Choose(Main& main, HWND button, const std::string& path, bool stall = false) {
  DialogAnswer answer;
  answer.typed = {telvaro::Wide(path)};
  answer.stall = stall;
  answering = &answer;
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, Answer);
  ::SendMessageW(button, BM_CLICK, 0, 0);
  ValuesWindow& values = *main.form1->Values();
  EXPECT_TRUE(PumpUntil(
      main.application, [&] { return !values.Asking(); }, 20s));
  ::KillTimer(nullptr, timer);
  answering = nullptr;
  return answer;
}

// ファイルを開く… and 画像を保存… through the system's dialogs: their titles and types from
// the table, the name proposed for a picture, ".png" added to a name without it; the folder
// chosen in them does not become the working folder, where the CSV log goes.
TEST(ValuesDialogs, AskWithTheTablesTextsAndLeaveTheWorkingFolder) {
  Main main;
  main.Line(0, 0);
  WorkingDirectory working(main.folder.Path());
  const std::string before = WorkingFolder();
  ValuesWindow& values = main.Values();
  TempDir elsewhere;
  TempDir::Write(elsewhere.File("older.csv"),
                 "2004-01-02,10:00:00,1,2\r\n2004-01-02,10:00:01,3,4\r\n");

  const DialogAnswer opened = Choose(main, values.OpenButton(), elsewhere.File("older.csv"));
  EXPECT_EQ(opened.answered, 1u);
  EXPECT_EQ(opened.title, "ファイルを開く");
  EXPECT_EQ(opened.types, "CSV ログ (*.csv)");
  EXPECT_EQ(WorkingFolder(), before);
  ASSERT_TRUE(PumpUntil(
      main.application, [&] { return !values.Loading(); }, 5s));
  EXPECT_TRUE(values.ShowingLog()) << values.ProblemText();
  EXPECT_EQ(values.StatusText(), "older.csv (2 行)");

  const DialogAnswer saved = Choose(main, values.SaveButton(), elsewhere.File("picture"));
  EXPECT_EQ(saved.answered, 1u);
  EXPECT_EQ(saved.title, "画像を保存");
  EXPECT_EQ(saved.types, "PNG 画像 (*.png)");
  EXPECT_EQ(saved.proposed, "trend.png");
  EXPECT_EQ(WorkingFolder(), before);
  EXPECT_EQ(ReadPng(elsewhere.File("picture.png")).width, values.Plot().Render().width);
  EXPECT_EQ(values.ProblemText(), "");
}

// A dialog held up, as one browsing a stalled network folder is, holds up only its own
// thread: the main thread goes on with its timers and messages, so polling goes on.
TEST(ValuesDialogs, AHeldUpDialogLeavesTheMainThreadRunning) {
  Main main;
  ValuesWindow& values = main.Values();
  TempDir elsewhere;
  TempDir::Write(elsewhere.File("older.csv"), "2004-01-02,10:00:00,1,2\r\n");

  const DialogAnswer opened = Choose(main, values.OpenButton(), elsewhere.File("older.csv"), true);
  EXPECT_NE(opened.dialogThread, 0u) << "no dialog";
  EXPECT_NE(opened.dialogThread, ::GetCurrentThreadId());
  EXPECT_EQ(opened.ticksWhileStalled, 5) << "the main thread stood still with the dialog";
  EXPECT_EQ(opened.answered, 1u);
  ASSERT_TRUE(PumpUntil(
      main.application, [&] { return !values.Loading(); }, 5s));
  EXPECT_EQ(values.StatusText(), "older.csv (1 行)");
}

TEST(ValuesDialogs, TypesComeFromTheTextsPatterns) {
  const std::wstring filter =
      FileTypesFilter({telvaro::TextId::kLogFileTypes, telvaro::TextId::kAllFileTypes});
  EXPECT_EQ(filter, L"CSV ログ (*.csv)\0*.csv\0すべてのファイル (*)\0*\0"s);
}

RECT PlaceOf(HWND window) {
  RECT rect{};
  ::GetWindowRect(window, &rect);
  return rect;
}

// What must not change on the main window: its client size and every control's place.
std::vector<std::string> Design(TForm1& form) {
  RECT client{};
  ::GetClientRect(form.Handle(), &client);
  std::vector<std::string> design{std::to_string(client.right) + "x" +
                                  std::to_string(client.bottom)};
  for (const telvaro::ControlDesign& control : form.Design().controls) {
    RECT place = PlaceOf(form.Control(control.name));
    ::MapWindowPoints(HWND_DESKTOP, form.Handle(), reinterpret_cast<POINT*>(&place), 2);
    design.push_back(std::string(control.name) + " " + std::to_string(place.left) + "," +
                     std::to_string(place.top) + " " + std::to_string(place.right) + "," +
                     std::to_string(place.bottom));
  }
  return design;
}

// Ctrl+D as the main window's loop hands it over: a key, or with no control in focus a
// system key.
bool CtrlD(TForm1& form, UINT message) {
  BYTE keys[256] = {};
  ::GetKeyboardState(keys);
  BYTE pressed[256];
  std::copy(std::begin(keys), std::end(keys), pressed);
  pressed[VK_CONTROL] = 0x80;
  ::SetKeyboardState(pressed);
  const MSG key{form.Handle(), message, 'D', 0, 0, {}};
  const bool used = form.PreTranslate(key);
  ::SetKeyboardState(keys);
  return used;
}

// Opened by Ctrl+D and by the client area's menu: not modal, owned by the main window,
// titled after it; closing only hides it, and it shows again where it was left. The main
// window stays as designed.
TEST(ValuesOpening, ByCtrlDAndTheMenuWhereItWasLeft) {
  Main main;
  TForm1& form = *main.form1;
  form.Show(SW_SHOW);
  const std::vector<std::string> design = Design(form);
  ASSERT_EQ(form.Values(), nullptr);

  ASSERT_TRUE(CtrlD(form, WM_KEYDOWN));
  ValuesWindow* values = form.Values();
  ASSERT_NE(values, nullptr);
  HWND window = values->Handle();
  EXPECT_TRUE(::IsWindowVisible(window));
  EXPECT_TRUE(::IsWindowEnabled(form.Handle())) << "not modal";
  EXPECT_EQ(::GetWindow(window, GW_OWNER), form.Handle());
  wchar_t title[64] = {};
  ::GetWindowTextW(window, title, 64);
  EXPECT_EQ(telvaro::Utf8(title), "値 - Telvaro Ver 0.1 2004-01-03");
  RECT mainPlace = PlaceOf(form.Handle()), first = PlaceOf(window);
  RECT overlap{};
  EXPECT_FALSE(::IntersectRect(&overlap, &mainPlace, &first)) << "beside the main window";

  ::SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(::IsWindowVisible(window));
  EXPECT_TRUE(::IsWindow(window));
  ::SetWindowPos(window, nullptr, first.left + 30, first.top + 20, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT moved = PlaceOf(window);
  ASSERT_TRUE(CtrlD(form, WM_SYSKEYDOWN));
  EXPECT_EQ(form.Values(), values);
  EXPECT_TRUE(::IsWindowVisible(window));
  RECT shown = PlaceOf(window);
  EXPECT_TRUE(::EqualRect(&moved, &shown));

  // The menu's loop runs inside the request; its one entry is picked from there.
  ::SendMessageW(window, WM_CLOSE, 0, 0);
  std::wstring entry;
  main.application.Post([&] {
    HWND menu = ::FindWindowW(L"#32768", nullptr);
    if (menu == nullptr) return;
    const auto items = reinterpret_cast<HMENU>(::SendMessageW(menu, MN_GETHMENU, 0, 0));
    wchar_t text[64] = {};
    ::GetMenuStringW(items, 0, text, 64, MF_BYPOSITION);
    entry = text;
    ::PostMessageW(form.Handle(), WM_KEYDOWN, VK_DOWN, 0);
    ::PostMessageW(form.Handle(), WM_KEYDOWN, VK_RETURN, 0);
  });
  POINT at{200, 110};
  ::ClientToScreen(form.Handle(), &at);
  // Should the keys not reach the menu, it closes rather than waits for ever.
  const UINT_PTR guard =
      ::SetTimer(nullptr, 0, 5000, [](HWND, UINT, UINT_PTR, DWORD) { ::EndMenu(); });
  ::SendMessageW(form.Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(form.Handle()),
                 MAKELPARAM(at.x, at.y));
  ::KillTimer(nullptr, guard);
  EXPECT_EQ(entry, L"値の表示\tCtrl+D");
  EXPECT_TRUE(::IsWindowVisible(window));
  EXPECT_EQ(form.Values(), values);
  shown = PlaceOf(window);
  EXPECT_TRUE(::EqualRect(&moved, &shown));
  EXPECT_EQ(Design(form), design);
}

LONG FontHeightOf(HWND control) {
  LOGFONTW font{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font,
               &font);
  return font.lfHeight;
}

// At 96 dpi in the forms' font; on a monitor of 144 dpi everything half as large again.
TEST(ValuesDpi, ScalesAsTheFormsDo) {
  Main main;
  ValuesWindow& values = main.Values();
  HWND window = values.Handle();
  LOGFONTW font{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(values.Table(), WM_GETFONT, 0, 0)),
               sizeof font, &font);
  EXPECT_EQ(telvaro::Utf8(font.lfFaceName), telvaro::kFormFontFace);
  EXPECT_EQ(font.lfHeight, telvaro::kFormFontHeight);
  EXPECT_EQ(font.lfCharSet, telvaro::kFormFontCharset);
  RECT client{};
  ::GetClientRect(window, &client);
  EXPECT_EQ(client.right, 760);
  EXPECT_EQ(client.bottom, 480);
  EXPECT_EQ(ListView_GetColumnWidth(values.Table(), 0), 96);
  const int lineAt96 = values.Plot().Height();

  // The system suggests the new place; the screen here is too small for the whole 150 %,
  // and the frame stays as wine draws it at 96 dpi.
  const SIZE outer = win32::WindowSizeFor({900, 600}, WS_OVERLAPPEDWINDOW, 0, 96);
  const RECT suggested{0, 0, outer.cx, outer.cy};
  ::SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  ::GetClientRect(window, &client);
  EXPECT_EQ(client.right, 900);
  EXPECT_EQ(client.bottom, 600);
  for (HWND control : {values.Table(), values.OpenButton(), values.LiveButton()}) {
    EXPECT_EQ(FontHeightOf(control), -18);
  }
  EXPECT_EQ(ListView_GetColumnWidth(values.Table(), 0), 144);
  RECT table{};
  ::GetWindowRect(values.Table(), &table);
  EXPECT_EQ(table.right - table.left, 360);
  RECT button{};
  ::GetWindowRect(values.OpenButton(), &button);
  EXPECT_EQ(button.bottom - button.top, win32::Scaled(25, 144));
  EXPECT_GT(values.Plot().Height(), lineAt96) << "the plot's texts in the larger font";
}

}  // namespace
