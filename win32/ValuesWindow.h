#pragma once

// The values window: the latest line's words with their devices in a list view, each with
// a tick box for the trend of at most eight of them, the trend plot, and a past run's log.
// Not modal; closing only hides it, and it shows again where it was left. What it shows is
// the shared presenter's; this class makes the controls and passes their events on.

#include <memory>
#include <string>

#include "present/Forms.h"
#include "present/Program.h"
#include "present/ValuesFeed.h"
#include "win32/FileDialog.h"
#include "win32/TaskPoster.h"
#include "win32/TopWindow.h"
#include "win32/TrendPlot.h"
#include "win32/ValuesTable.h"
#include "win32/Windows.h"

class ValuesWindow final : public TopWindow, private telvaro::IValuesWindow {
 public:
  // Owned by `mainWindow`, whose caption its title takes. `readLog` reads a chosen log;
  // the presenter's own unless a test holds it back.
  ValuesWindow(HINSTANCE instance, telvaro::Program& program, HWND mainWindow,
               telvaro::ReadLog readLog = {});
  ~ValuesWindow() override;
  ValuesWindow(const ValuesWindow&) = delete;
  ValuesWindow& operator=(const ValuesWindow&) = delete;

  // Shows the window where it was last, in front.
  void Open();

  // "ファイルを開く…" once a file is chosen: read aside, so polling goes on meanwhile.
  void OpenLog(const std::string& path);
  bool Loading() const { return presenter_->Loading(); }
  bool ShowingLog() const { return presenter_->ShowingLog(); }
  // A file dialog of ファイルを開く… or 画像を保存… is open.
  bool Asking() const { return asker_.Asking(); }
  // "画像を保存…" once a name is chosen.
  bool SavePicture(const std::string& path);
  // "ライブ表示": back from a log to the live values.
  void ShowLive();

  HWND Table() const { return table_->Handle(); }
  TrendPlot& Plot() { return *plot_; }
  HWND OpenButton() const { return open_; }
  HWND SaveButton() const { return save_; }
  HWND LiveButton() const { return live_; }
  // What the labels show; the problem is empty while none is shown.
  std::string TimeText() const;
  std::string StatusText() const;
  std::string ProblemText() const;

 private:
  LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DpiChanged(UINT dpi) override;
  COLORREF TextColour(HWND control) const override;
  HWND Make(const wchar_t* windowClass, const std::string& text, DWORD style, DWORD exStyle = 0);
  void Scale(UINT dpi);
  void Layout();
  int TextWidth(const std::string& text) const;
  bool OnDivider(int x, int y) const;
  void PlaceFirst();
  void ChooseLog();
  void ChoosePicture();

  // telvaro::IValuesWindow
  void RowsReset() override;
  void ValuesChanged(int first, int last) override;
  void ShowTime(const std::string& text) override;
  void ShowStatus(const std::string& text) override;
  void ShowProblem(const std::string& text) override;
  void EnableLive(bool enabled) override;
  void PlotChanged(const telvaro::Rect& rect) override;

  telvaro::Program& program_;
  HINSTANCE instance_;
  HWND mainWindow_;
  HWND timeLabel_ = nullptr;
  HWND time_ = nullptr;
  HWND status_ = nullptr;
  HWND problem_ = nullptr;
  std::unique_ptr<ValuesTable> table_;
  HWND open_ = nullptr;
  HWND save_ = nullptr;
  HWND live_ = nullptr;
  std::unique_ptr<TrendPlot> plot_;
  HFONT font_ = nullptr;
  UINT dpi_ = telvaro::kDesignedDpi;
  int tableWidth_ = 0;  // at 96 dpi, as the divider left it
  bool dragging_ = false;
  bool placed_ = false;
  bool comReady_ = false;
  // Declared before the presenter, whose loader may still post while it stops, and before
  // the asker, whose dialog may still answer.
  TaskPoster poster_;
  FileAsker asker_{poster_};
  std::unique_ptr<telvaro::ValuesFeed> feed_;
  telvaro::ValuesPresenter* presenter_ = nullptr;  // the feed's
};
