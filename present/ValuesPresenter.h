#pragma once

// The values window apart from its widgets: the table of the latest line's words, the
// ticked words' trends, the live status or a loaded log's, and the problems it shows.
// The history hands it each line it keeps; it works out what that changes and tells the
// front end just that, which then redraws those cells and that part of the plot.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/ValuesHistory.h"
#include "present/PlotPicture.h"
#include "present/ValuesLoader.h"
#include "present/ValuesTicks.h"

namespace telvaro {

// The window as the presenter drives it.
class IValuesWindow {
 public:
  virtual ~IValuesWindow() = default;
  // Every row anew: how many there are, their devices, ticks and values.
  virtual void RowsReset() = 0;
  // The values of rows first to last are new; their devices and ticks are not.
  virtual void ValuesChanged(int first, int last) = 0;
  virtual void ShowTime(const std::string& text) = 0;
  virtual void ShowStatus(const std::string& text) = 0;
  // Empty when there is none.
  virtual void ShowProblem(const std::string& text) = 0;
  // "ライブ表示": enabled while a log is shown.
  virtual void EnableLive(bool enabled) = 0;
  // The plot's pixels in `rect` are to be drawn again from Plot().Picture().
  virtual void PlotChanged(const Rect& rect) = 0;
};

enum class ValuesColumn { kDevice, kDecimal, kHex };

// "値 - " and the main window's caption.
std::string ValuesTitle(const std::string& mainCaption);
// The name a picture is saved under: ".png" added when the name has no extension.
std::string PictureFileName(const std::string& path);

class ValuesPresenter final : public IHistoryListener {
 public:
  struct Options {
    FileLayer* files = nullptr;  // the system's when null
    ReadLog readLog;             // LoadLog on `files` when empty
  };

  // `status` is the main window's status text now. The front end hands the presenter to the
  // program (Program::FeedValues), which registers it with the history and passes on each
  // new status text (StatusChanged).
  ValuesPresenter(const ValuesHistory& history, const std::string& status, IValuesWindow& window,
                  ITextMeasure& measure, PostToMain post, Options options);
  ValuesPresenter(const ValuesHistory& history, const std::string& status, IValuesWindow& window,
                  ITextMeasure& measure, PostToMain post)
      : ValuesPresenter(history, status, window, measure, std::move(post), Options{}) {}

  // While hidden it keeps nothing but what a fresh start means: a line then costs only
  // what the history keeps. Shown() shows everything anew.
  void Shown();
  void Hidden();

  void LineKept(const LocalTime& time, const Reading& reading, bool freshStart) override;
  // Every kClockStep while shown: until the first line the plot spans the ten minutes up
  // to now, and moves on a whole step at a time with the clock.
  static constexpr std::chrono::milliseconds kClockStep{1000};
  void ClockMoved();
  // The main window's status text, each time it changes.
  void StatusChanged(const std::string& text);

  int Rows() const { return static_cast<int>(labels_.size()); }
  std::string Cell(int row, ValuesColumn column) const;
  // The row's colour slot, or -1 when it is not ticked.
  int SlotOf(int row) const { return ticks_.SlotOf(row); }
  // A row's tick box; false, with the problem shown, when a ninth would be ticked.
  bool SetTicked(int row, bool ticked);

  // "ファイルを開く…" once a file is chosen: read aside, so polling goes on meanwhile.
  // One at a time: ignored while a load is under way.
  void OpenLog(const std::string& path);
  bool Loading() const { return loader_.Loading(); }
  bool ShowingLog() const { return log_ != nullptr; }
  // "ライブ表示": back from a log to the live values.
  void ShowLive();
  // "画像を保存…": `write` puts the plot's picture into the file at `path` with the
  // front end's imaging; false, with the problem shown, when it cannot. Anything but a
  // regular file is left alone: writing into a pipe would wait for its reader.
  bool SavePicture(const std::string& path, const std::function<bool(const std::string&)>& write);

  // The plot: the front end gives it its size and font, and draws its picture.
  TrendPicture& Plot() { return plot_; }

 private:
  const IValuesSource& Source() const;
  // Everything from the source: rows, devices, values, time, status, plot.
  void ShowAll();
  void ShowPlot();
  void SetTime(const std::optional<LocalTime>& time);
  void SetStatusShown();
  void SetProblem(const std::string& text);
  std::string ShownStatus() const;
  void LogLoaded(const std::string& name, LogLoad& load);

  const ValuesHistory& history_;
  IValuesWindow& window_;
  FileLayer& files_;
  TrendPicture plot_;
  LogLoader loader_;
  TickSet ticks_;
  std::vector<std::string> labels_;
  std::vector<std::optional<std::int16_t>> values_;
  std::string liveStatus_;
  // What the window shows, as it was last told.
  std::string status_, problem_, time_;
  std::unique_ptr<LogLoad> log_;
  std::string logName_;
  bool visible_ = false;
  // Whether a line kept while the live values were not shown started afresh.
  bool liveFresh_ = false;
  std::int64_t lastSeconds_ = 0;
  std::uint32_t lastIntervalMs_ = 0;
};

}  // namespace telvaro
