// The values window's logic on a real history: what its table, status, problems and plot
// show, and that a front end which redraws only what it is told shows the same.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/DeviceLabel.h"
#include "core/Request.h"
#include "runtime/Texts.h"
#include "present/ValuesPresenter.h"
#include "tests/present/FixedFont.h"
#include "tests/support/FixedClock.h"
#include "tests/support/HeldReader.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

namespace telvaro {
namespace {

using testing_support::FixedClock;
using testing_support::FixedFont;
using testing_support::HeldReader;
using testing_support::PrintTo;
using testing_support::RowName;
using testing_support::TempDir;

constexpr LocalTime kStart{2004, 1, 3, 14, 5, 10};

RequestedDevices Devices(int kind, std::int32_t head) {
  TMonitorSettings settings;
  settings.DeviceName = kind;
  settings.DeviceStart = head;
  SendBuffer request{};
  BuildBatchReadRequest(settings, request);
  return RequestedBy(request);
}
constexpr int kD = 9, kW = 10, kZR = 27;

// Tasks posted from the reading thread, run when the test says so.
class Poster {
 public:
  PostToMain Post() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      posted_.notify_all();
    };
  }
  // Runs the next posted task; false when none came within a few seconds.
  bool RunNext() {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (!posted_.wait_for(lock, std::chrono::seconds(10), [&] { return !tasks_.empty(); }))
        return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

// A front end that shows what it is told and nothing more: at a reset it takes every row,
// at a change only the values of the rows named.
class ShownWindow final : public IValuesWindow {
 public:
  void RowsReset() override {
    ++resets;
    rows.clear();
    slots.clear();
    for (int row = 0; row < presenter->Rows(); ++row) {
      rows.push_back({presenter->Cell(row, ValuesColumn::kDevice),
                      presenter->Cell(row, ValuesColumn::kDecimal),
                      presenter->Cell(row, ValuesColumn::kHex)});
      slots.push_back(presenter->SlotOf(row));
    }
  }
  void ValuesChanged(int first, int last) override {
    told.push_back({first, last});
    for (int row = first; row <= last; ++row) {
      rows[static_cast<std::size_t>(row)][1] = presenter->Cell(row, ValuesColumn::kDecimal);
      rows[static_cast<std::size_t>(row)][2] = presenter->Cell(row, ValuesColumn::kHex);
    }
  }
  void ShowTime(const std::string& text) override { time = text; }
  void ShowStatus(const std::string& text) override { status = text; }
  void ShowProblem(const std::string& text) override { problem = text; }
  void EnableLive(bool enabled) override { live = enabled; }
  void PlotChanged(const Rect& rect) override { plotted.push_back(rect); }

  // A tick box pressed, as a front end passes it on.
  bool Tick(int row, bool ticked) {
    const bool done = presenter->SetTicked(row, ticked);
    if (done) slots[static_cast<std::size_t>(row)] = presenter->SlotOf(row);
    return done;
  }
  std::vector<std::string> Column(int column) const {
    std::vector<std::string> texts;
    for (const auto& row : rows) texts.push_back(row[static_cast<std::size_t>(column)]);
    return texts;
  }
  std::vector<int> Ticked() const {
    std::vector<int> ticked;
    for (std::size_t row = 0; row < slots.size(); ++row) {
      if (slots[row] >= 0) ticked.push_back(static_cast<int>(row));
    }
    return ticked;
  }
  void Forget() {
    resets = 0;
    told.clear();
    plotted.clear();
  }

  ValuesPresenter* presenter = nullptr;
  std::vector<std::array<std::string, 3>> rows;
  std::vector<int> slots;
  std::string time, status, problem;
  bool live = false;
  int resets = 0;
  std::vector<std::pair<int, int>> told;
  std::vector<Rect> plotted;
};

// The presenter on a history, heard as the program wires it, shown at 400 x 240.
struct Window {
  explicit Window(ReadLog read = {}, std::string status = {})
      : presenter(history, status, shown, font, poster.Post(),
                  ValuesPresenter::Options{nullptr, std::move(read)}) {
    shown.presenter = &presenter;
    history.SetListener(&presenter);
    presenter.Plot().Resize(400, 240);
  }
  ~Window() { history.SetListener(nullptr); }

  // A reply's line `second` seconds after the start.
  void Line(int second, std::vector<std::int16_t> words, RequestedDevices devices, int carried = -1,
            std::int32_t fields = -1, std::uint32_t intervalMs = 1000) {
    ValueArray values{};
    std::copy(words.begin(), words.end(), values.begin());
    const auto count = static_cast<int>(words.size());
    history.LineStored(
        LocalTimeOf(SecondsOf(kStart) + second),
        {values, carried < 0 ? count : carried, fields < 0 ? count : fields, devices, intervalMs});
  }
  std::vector<std::string> Legend() {
    std::vector<std::string> labels;
    for (const PlotSeries& s : presenter.Plot().Series()) labels.push_back(s.label);
    return labels;
  }
  // What the presenter holds is what the window was told.
  void ExpectShownAsHeld() {
    ASSERT_EQ(shown.rows.size(), static_cast<std::size_t>(presenter.Rows()));
    for (int row = 0; row < presenter.Rows(); ++row) {
      const auto& cells = shown.rows[static_cast<std::size_t>(row)];
      EXPECT_EQ(cells[0], presenter.Cell(row, ValuesColumn::kDevice)) << row;
      EXPECT_EQ(cells[1], presenter.Cell(row, ValuesColumn::kDecimal)) << row;
      EXPECT_EQ(cells[2], presenter.Cell(row, ValuesColumn::kHex)) << row;
      EXPECT_EQ(shown.slots[static_cast<std::size_t>(row)], presenter.SlotOf(row)) << row;
    }
  }

  FixedClock clock;
  ValuesHistory history{clock};
  ShownWindow shown;
  FixedFont font;
  Poster poster;
  ValuesPresenter presenter;
};

std::vector<std::int16_t> Counting(int words, int from = 0) {
  std::vector<std::int16_t> values;
  for (int i = 0; i < words; ++i) values.push_back(static_cast<std::int16_t>(from + i));
  return values;
}

struct CellCase {
  const char* name;
  std::int16_t value;
  const char* decimal;
  const char* hex;
};

class CellTexts : public testing::TestWithParam<CellCase> {};

TEST_P(CellTexts, SignedDecimalAndFourHexDigits) {
  Window window;
  window.presenter.Shown();
  window.Line(0, {GetParam().value}, Devices(kD, 100));
  EXPECT_EQ(window.presenter.Cell(0, ValuesColumn::kDevice), "D100");
  EXPECT_EQ(window.presenter.Cell(0, ValuesColumn::kDecimal), GetParam().decimal);
  EXPECT_EQ(window.presenter.Cell(0, ValuesColumn::kHex), GetParam().hex);
}

INSTANTIATE_TEST_SUITE_P(Cases, CellTexts,
                         testing::Values(CellCase{"Zero", 0, "0", "0000"},
                                         CellCase{"Positive", 4660, "4660", "1234"},
                                         CellCase{"MinusOne", -1, "-1", "FFFF"},
                                         CellCase{"Lowest", -32768, "-32768", "8000"},
                                         CellCase{"Highest", 32767, "32767", "7FFF"}),
                         RowName());

TEST(ValuesPresenter, ShowsTheLatestLineWithItsDevicesAndTime) {
  Window window({}, "UDP-Unresponced. Retrying.");
  EXPECT_EQ(ValuesTitle("Telvaro Ver 0.1 2004-01-03"), "値 - Telvaro Ver 0.1 2004-01-03");
  window.presenter.Shown();
  EXPECT_EQ(window.presenter.Rows(), 0);
  EXPECT_EQ(window.shown.time, "-");
  EXPECT_EQ(window.shown.status, "UDP-Unresponced. Retrying.");
  EXPECT_FALSE(window.shown.live);

  // Three fields, the reply carried two: the third is empty, as in the CSV line.
  window.Line(0, {4660, -1, 99}, Devices(kZR, 70000), 2, 3);
  EXPECT_EQ(window.shown.Column(0), (std::vector<std::string>{"ZR70000", "ZR70001", "ZR70002"}));
  EXPECT_EQ(window.shown.Column(1), (std::vector<std::string>{"4660", "-1", ""}));
  EXPECT_EQ(window.shown.Column(2), (std::vector<std::string>{"1234", "FFFF", ""}));
  EXPECT_EQ(window.shown.Ticked(), std::vector<int>{0}) << "the first word by default";
  EXPECT_EQ(window.shown.time, "2004-01-03 14:05:10");
  EXPECT_EQ(window.Legend(), std::vector<std::string>{"ZR70000"});

  window.presenter.StatusChanged("");
  EXPECT_EQ(window.shown.status, "");
  window.ExpectShownAsHeld();
}

// A line tells the window only the rows whose values changed, and the plot only the
// columns the new reading falls in.
TEST(ValuesPresenter, TellsOnlyWhatALineChanged) {
  Window window;
  window.presenter.Shown();
  std::vector<std::int16_t> next = Counting(10);
  window.Line(0, next, Devices(kD, 0));
  next[3] = 30;
  window.Line(1, next, Devices(kD, 0));
  ASSERT_TRUE(window.shown.Tick(3, true));
  window.shown.Forget();

  // D3 stays within its axis.
  next[2] = 20, next[3] = 20, next[7] = -7;
  window.Line(2, next, Devices(kD, 0));
  EXPECT_EQ(window.shown.resets, 0);
  EXPECT_EQ(window.shown.told, (std::vector<std::pair<int, int>>{{2, 3}, {7, 7}}));
  EXPECT_EQ(window.shown.time, "2004-01-03 14:05:12");
  ASSERT_EQ(window.shown.plotted.size(), 1u);
  const Rect area = window.presenter.Plot().Area();
  EXPECT_LE(window.shown.plotted[0].width, 4) << "the new column and the one before";
  EXPECT_EQ(window.shown.plotted[0].top, area.top);

  // The same values again: nothing to tell but the time, and the plot's new column.
  window.shown.Forget();
  window.Line(3, next, Devices(kD, 0));
  EXPECT_TRUE(window.shown.told.empty());
  EXPECT_EQ(window.shown.resets, 0);
  window.ExpectShownAsHeld();
}

struct DevicesCase {
  const char* name;
  RequestedDevices then;
  bool freshStart;  // the ticks go back to the first word
};

class ChangeOfDevices : public testing::TestWithParam<DevicesCase> {};

TEST_P(ChangeOfDevices, StartsAfreshWithTheFirstWordTicked) {
  Window window;
  window.presenter.Shown();
  window.Line(0, Counting(10), Devices(kD, 0));
  ASSERT_TRUE(window.shown.Tick(3, true));
  ASSERT_TRUE(window.shown.Tick(0, false));
  window.shown.Forget();

  window.Line(1, Counting(10, 100), GetParam().then);
  EXPECT_EQ(window.shown.Ticked(),
            GetParam().freshStart ? std::vector<int>{0} : std::vector<int>{3});
  EXPECT_EQ(window.shown.resets, GetParam().freshStart ? 1 : 0);
  EXPECT_EQ(window.shown.rows[0][0], DeviceLabel(GetParam().then, 0));
  EXPECT_EQ(window.shown.rows[9][1], "109");
  EXPECT_EQ(window.Legend(),
            std::vector<std::string>{GetParam().freshStart ? window.shown.rows[0][0] : "D3"});
  window.ExpectShownAsHeld();
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangeOfDevices,
                         testing::Values(DevicesCase{"SameDevices", Devices(kD, 0), false},
                                         DevicesCase{"OtherKind", Devices(kW, 0), true},
                                         DevicesCase{"OtherHead", Devices(kD, 10), true},
                                         DevicesCase{"HeadBeyond16Bits", Devices(kD, 65536), true}),
                         RowName());

TEST(ValuesPresenter, FewerWordsUntickThoseGoneMoreKeepTheTicks) {
  Window window;
  window.presenter.Shown();
  window.Line(0, Counting(10), Devices(kD, 0));
  ASSERT_TRUE(window.shown.Tick(7, true));
  window.Line(1, Counting(5), Devices(kD, 0));
  EXPECT_EQ(window.shown.rows.size(), 5u);
  EXPECT_EQ(window.shown.Ticked(), std::vector<int>{0});
  ASSERT_TRUE(window.shown.Tick(4, true));
  window.Line(2, Counting(12), Devices(kD, 0));
  EXPECT_EQ(window.shown.rows.size(), 12u);
  EXPECT_EQ(window.shown.rows[11][0], "D11");
  EXPECT_EQ(window.shown.Ticked(), (std::vector<int>{0, 4}));
  window.ExpectShownAsHeld();
}

TEST(ValuesPresenter, TicksAtMostEightEachKeepingItsColour) {
  Window window;
  window.presenter.Shown();
  window.Line(0, Counting(20), Devices(kD, 0));
  for (int row = 1; row < 8; ++row) ASSERT_TRUE(window.shown.Tick(row, true)) << row;
  EXPECT_FALSE(window.shown.Tick(8, true));
  EXPECT_EQ(window.shown.problem, "一度に表示できるのは 8 個までです");
  EXPECT_EQ(window.Legend().size(), 8u);

  ASSERT_TRUE(window.shown.Tick(2, false));
  EXPECT_EQ(window.shown.problem, "");
  ASSERT_TRUE(window.shown.Tick(12, true));
  EXPECT_EQ(window.presenter.SlotOf(12), 2) << "the freed colour";
  EXPECT_EQ(window.presenter.SlotOf(5), 5) << "the others keep theirs";
  std::vector<std::string> legend = window.Legend();
  EXPECT_EQ(legend[2], "D12");
  std::vector<int> slots;
  for (const PlotSeries& s : window.presenter.Plot().Series()) slots.push_back(s.slot);
  EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  window.ExpectShownAsHeld();
}

// Live with ten words and D3 ticked, then a ten-word log that takes long to read: once it
// is in, the table shows the log's words, their first one ticked, and so does the plot;
// back to live, the devices again with the first one ticked.
TEST(ValuesPresenter, ASlowLogReplacesTheRowsLabelsAndTicks) {
  const std::string log = testing_support::CountingLog(3, 10);
  HeldReader reader(log);
  Window window(reader.Read(), "");
  window.presenter.Shown();
  window.Line(0, Counting(10), Devices(kD, 0));
  ASSERT_TRUE(window.shown.Tick(3, true));
  ASSERT_TRUE(window.shown.Tick(0, false));

  window.presenter.OpenLog("/logs/older.csv");
  EXPECT_TRUE(window.presenter.Loading());
  EXPECT_EQ(window.shown.status, "読み込み中…");
  // Polling goes on meanwhile, and the window shows it.
  for (int second = 1; second <= 5; ++second)
    window.Line(second, Counting(10, second), Devices(kD, 0));
  window.presenter.StatusChanged("UDP-Unresponced. Retrying.");
  EXPECT_EQ(window.shown.status, "読み込み中…");
  EXPECT_EQ(window.shown.rows[9], (std::array<std::string, 3>{"D9", "14", "000E"}));
  EXPECT_EQ(window.shown.Ticked(), std::vector<int>{3});
  window.presenter.OpenLog("/logs/other.csv");

  reader.Release();
  ASSERT_TRUE(window.poster.RunNext());
  EXPECT_EQ(reader.Paths(), std::vector<std::string>{"/logs/older.csv"}) << "one at a time";
  EXPECT_FALSE(window.presenter.Loading());
  EXPECT_TRUE(window.presenter.ShowingLog());
  std::vector<std::string> words;
  for (int word = 1; word <= 10; ++word) words.push_back("値" + std::to_string(word));
  EXPECT_EQ(window.shown.Column(0), words);
  EXPECT_EQ(window.shown.rows[9][1], "209");
  EXPECT_EQ(window.shown.Ticked(), std::vector<int>{0});
  EXPECT_EQ(window.Legend(), std::vector<std::string>{"値1"});
  EXPECT_EQ(window.shown.status, "older.csv (3 行)");
  EXPECT_EQ(window.shown.time, "2004-01-02 10:00:02");
  EXPECT_TRUE(window.shown.live);
  window.ExpectShownAsHeld();

  // Lines go on arriving; the log stays as it is.
  window.shown.Forget();
  window.Line(6, Counting(10, 6), Devices(kD, 0));
  EXPECT_EQ(window.shown.resets, 0);
  EXPECT_TRUE(window.shown.told.empty());
  EXPECT_TRUE(window.shown.plotted.empty());

  window.presenter.ShowLive();
  EXPECT_FALSE(window.presenter.ShowingLog());
  EXPECT_EQ(window.shown.Column(0)[3], "D3");
  EXPECT_EQ(window.shown.rows[9][1], "15");
  EXPECT_EQ(window.shown.Ticked(), std::vector<int>{0});
  EXPECT_EQ(window.Legend(), std::vector<std::string>{"D0"});
  EXPECT_EQ(window.shown.status, "UDP-Unresponced. Retrying.");
  EXPECT_FALSE(window.shown.live);
  window.ExpectShownAsHeld();
}

TEST(ValuesPresenter, ALogThatCannotBeShownNamesItsFileAndChangesNothing) {
  TempDir dir;
  Window window({}, "");
  window.presenter.Shown();
  window.Line(0, Counting(2), Devices(kD, 0));

  const std::string notes = dir.File("notes.csv");
  TempDir::Write(notes, "D0,D1\r\n1,2\r\n");
  window.presenter.OpenLog(notes);
  ASSERT_TRUE(window.poster.RunNext());
  EXPECT_FALSE(window.presenter.ShowingLog());
  EXPECT_EQ(window.shown.problem,
            "notes.csv: Telvaro の CSV ログではありません: 1 行目が日付と時刻で始まっていません");
  EXPECT_EQ(window.shown.status, "");
  EXPECT_EQ(window.shown.rows[0][0], "D0");

  window.presenter.OpenLog(dir.File("missing.csv"));
  EXPECT_EQ(window.shown.problem, "") << "a new load clears the last problem";
  ASSERT_TRUE(window.poster.RunNext());
  EXPECT_EQ(window.shown.problem, "missing.csv: ファイルを開けません");

  // A log whose last line was cut off while it was written: shown without it, and said so.
  const std::string torn = dir.File("torn.csv");
  TempDir::Write(torn, "2004-01-03,14:05:10,1,2\r\n2004-01-03,14:05:11,3,4\r\n2004-01-03,14:05:1");
  window.presenter.OpenLog(torn);
  ASSERT_TRUE(window.poster.RunNext());
  EXPECT_EQ(window.shown.problem, "");
  EXPECT_EQ(window.shown.status, "torn.csv (2 行), 途中で切れた最後の行は除きました");
  EXPECT_EQ(window.shown.rows[1][1], "4");
}

// Closed, the window costs a line nothing; shown again, it shows everything anew, the
// first word alone ticked if the devices changed meanwhile.
struct HiddenCase {
  const char* name;
  RequestedDevices meanwhile;
  std::vector<int> ticked;
};

class WhileHidden : public testing::TestWithParam<HiddenCase> {};

TEST_P(WhileHidden, NothingIsShownUntilItOpensAgain) {
  Window window;
  window.presenter.Shown();
  window.Line(0, Counting(4), Devices(kD, 0));
  ASSERT_TRUE(window.shown.Tick(2, true));
  window.presenter.Hidden();
  window.shown.Forget();
  for (int second = 1; second < 5; ++second) {
    window.Line(second, Counting(4, second), GetParam().meanwhile);
  }
  EXPECT_EQ(window.shown.resets, 0);
  EXPECT_TRUE(window.shown.told.empty());
  EXPECT_TRUE(window.shown.plotted.empty());
  EXPECT_EQ(window.shown.time, "2004-01-03 14:05:10");

  window.presenter.Shown();
  EXPECT_EQ(window.shown.resets, 1);
  EXPECT_EQ(window.shown.time, "2004-01-03 14:05:14");
  EXPECT_EQ(window.shown.rows[0][0], DeviceLabel(GetParam().meanwhile, 0));
  EXPECT_EQ(window.shown.rows[3][1], "7");
  EXPECT_EQ(window.shown.Ticked(), GetParam().ticked);
  window.ExpectShownAsHeld();
}

INSTANTIATE_TEST_SUITE_P(Cases, WhileHidden,
                         testing::Values(HiddenCase{"SameDevices", Devices(kD, 0), {0, 2}},
                                         HiddenCase{"OtherHead", Devices(kD, 100), {0}}),
                         RowName());

// What the plot shows after any run of lines is what a plot drawn from the whole history
// shows: gaps, words a reply did not carry, a clock set back, a longer interval.
TEST(ValuesPresenter, ThePlotDrawnLineByLineIsTheHistorysTrend) {
  Window window;
  window.presenter.Shown();
  window.Line(0, Counting(3), Devices(kD, 0));
  ASSERT_TRUE(window.shown.Tick(2, true));
  int second = 0;
  for (int i = 0; i < 400; ++i) {
    const int interval = i > 300 ? 2 : 1;
    second += i % 37 == 0 ? 5 : interval;     // a reply missing now and then
    if (i == 200) second -= 30;               // the clock set back
    const int carried = i % 11 == 0 ? 2 : 3;  // a short reply
    window.Line(second, Counting(3, i % 50), Devices(kD, 0), carried, 3,
                static_cast<std::uint32_t>(interval) * 1000u);
    if (i % 50 != 49) continue;
    TrendPicture whole(window.font);
    whole.Resize(400, 240);
    std::vector<PlotSeries> series;
    for (const int word : {0, 2}) series.push_back({"", 0, window.history.Trend(word)});
    const auto [from, to] = window.history.Span();
    whole.SetSeries(series, from, to);
    const TrendPicture& shown = window.presenter.Plot();
    ASSERT_EQ(shown.From(), from) << i;
    for (std::size_t s = 0; s < 2; ++s) EXPECT_EQ(shown.Columns(s), whole.Columns(s)) << i;
  }
}

// The time marks' labels under the plot, left to right.
std::vector<std::string> TimeLabelsOf(TrendPicture& plot) {
  const PlotPicture& picture = plot.Picture();
  std::vector<std::string> labels;
  for (const PictureItem& item : picture.items) {
    if (item.kind == PictureItem::Kind::kText && item.at.y > picture.area.Bottom())
      labels.push_back(item.text);
  }
  return labels;
}

struct EmptyCase {
  const char* name;
  LocalTime now;
  std::vector<std::string> labels;  // the time axis's
};

class BeforeTheFirstLine : public testing::TestWithParam<EmptyCase> {};

TEST_P(BeforeTheFirstLine, ThePlotSpansTheTenMinutesUpToNow) {
  Window window;
  window.clock.now = GetParam().now;
  window.presenter.Shown();
  const std::int64_t now = SecondsOf(GetParam().now);
  const TrendPicture& plot = window.presenter.Plot();
  EXPECT_LE(plot.From(), now - kTrendSeconds);
  EXPECT_GT(plot.From(), now - kTrendSeconds - kTrendStep);
  EXPECT_GE(plot.To(), now);
  EXPECT_EQ(TimeLabelsOf(window.presenter.Plot()), GetParam().labels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BeforeTheFirstLine,
    testing::Values(EmptyCase{"Afternoon", {2004, 1, 3, 14, 8, 9}, {"14:00", "14:05"}},
                    EmptyCase{
                        "OnAWholeMinute", {2004, 1, 3, 14, 5, 0}, {"13:55", "14:00", "14:05"}},
                    EmptyCase{"PastMidnight", {2004, 1, 4, 0, 3, 30}, {"23:55", "00:00"}},
                    // Reads as the start of 1970 did, but it is this night's.
                    EmptyCase{"Midnight", {2005, 1, 1, 0, 0, 30}, {"23:50", "23:55", "00:00"}}),
    RowName());

TEST(ValuesPresenter, BeforeTheFirstLineThePlotMovesOnWithTheClock) {
  Window window;
  window.clock.now = {2004, 1, 3, 14, 5, 0};
  window.presenter.Shown();
  const std::int64_t from = window.presenter.Plot().From();
  window.shown.Forget();

  window.clock.now = {2004, 1, 3, 14, 5, 59};
  window.presenter.ClockMoved();
  EXPECT_TRUE(window.shown.plotted.empty()) << "within the step";
  EXPECT_EQ(window.presenter.Plot().From(), from);

  window.clock.now = {2004, 1, 3, 14, 6, 0};
  window.presenter.ClockMoved();
  EXPECT_EQ(window.shown.plotted, std::vector<Rect>{window.presenter.Plot().Whole()});
  EXPECT_EQ(window.presenter.Plot().From(), from + kTrendStep);
  EXPECT_EQ(TimeLabelsOf(window.presenter.Plot()), (std::vector<std::string>{"14:00", "14:05"}));

  // Hidden, nothing is drawn; shown again, the span is now's.
  window.presenter.Hidden();
  window.shown.Forget();
  window.clock.now = {2004, 1, 3, 15, 0, 0};
  window.presenter.ClockMoved();
  EXPECT_TRUE(window.shown.plotted.empty());
  window.presenter.Shown();
  EXPECT_EQ(window.presenter.Plot().To(), SecondsOf({2004, 1, 3, 15, 1, 0}));

  // From the first line on, the lines place it, however the clock goes.
  window.Line(0, {1}, Devices(kD, 0));
  const auto span = std::pair{window.presenter.Plot().From(), window.presenter.Plot().To()};
  EXPECT_EQ(span, window.history.Span());
  EXPECT_EQ(span.second, SecondsOf(kStart) - SecondsOf(kStart) % kTrendStep + kTrendStep);
  window.shown.Forget();
  window.clock.now = {2004, 1, 3, 16, 0, 0};
  window.presenter.ClockMoved();
  EXPECT_TRUE(window.shown.plotted.empty());
  EXPECT_EQ(std::pair(window.presenter.Plot().From(), window.presenter.Plot().To()), span);
}

TEST(LogLoader, AbandonsALoadUnderWayWhenItGoes) {
  HeldReader reader("2004-01-03,14:05:10,1\r\n");
  Poster poster;
  bool delivered = false;
  {
    LogLoader loader(poster.Post(), reader.Read());
    ASSERT_TRUE(loader.Start("a.csv", [&](LogLoad&) { delivered = true; }));
    EXPECT_FALSE(loader.Start("b.csv", [&](LogLoad&) { delivered = true; }));
    EXPECT_TRUE(loader.Loading());
    ASSERT_TRUE(reader.Reached());
  }
  // The reader was told to stop; what it posted on its way out does nothing.
  ASSERT_TRUE(poster.RunNext());
  EXPECT_FALSE(delivered);
  EXPECT_EQ(reader.Paths(), std::vector<std::string>{"a.csv"});
}

struct PictureNameCase {
  const char* name;
  const char* path;
  const char* saved;
};

class PictureName : public testing::TestWithParam<PictureNameCase> {};

TEST_P(PictureName, GetsItsExtensionWhenItHasNone) {
  EXPECT_EQ(PictureFileName(GetParam().path), GetParam().saved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureName,
    testing::Values(PictureNameCase{"Bare", "/tmp/trend", "/tmp/trend.png"},
                    PictureNameCase{"Png", "/tmp/trend.png", "/tmp/trend.png"},
                    PictureNameCase{"OtherExtension", "trend.bmp", "trend.bmp"},
                    PictureNameCase{"DotInTheFolder", "/tmp/v1.2/trend", "/tmp/v1.2/trend.png"},
                    PictureNameCase{"EndingInADot", "trend.", "trend..png"}),
    RowName());

TEST(ValuesPresenter, SavesAPictureOnlyIntoAFileItCanReplace) {
  TempDir dir;
  Window window;
  window.presenter.Shown();
  std::vector<std::string> written;
  const auto write = [&](bool works) {
    return [&written, works](const std::string& path) {
      written.push_back(path);
      return works;
    };
  };
  EXPECT_FALSE(window.presenter.SavePicture(dir.File("trend.png"), write(false)));
  EXPECT_EQ(window.shown.problem, "画像 trend.png を保存できません");
  EXPECT_TRUE(window.presenter.SavePicture(dir.File("trend.png"), write(true)));
  EXPECT_EQ(window.shown.problem, "");
  EXPECT_EQ(written, (std::vector<std::string>{dir.File("trend.png"), dir.File("trend.png")}));
#ifndef _WIN32
  // A pipe would hold the window until something reads it.
  const std::string pipe = dir.File("pipe.png");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(window.presenter.SavePicture(pipe, write(true)));
  EXPECT_EQ(window.shown.problem, "画像 pipe.png を保存できません");
  EXPECT_EQ(written.size(), 2u);
#endif
}

}  // namespace
}  // namespace telvaro
