#pragma once

#include <QWidget>
#include <atomic>
#include <memory>
#include <thread>

#include "core/LogReader.h"
#include "core/Trend.h"
#include "core/ValuesHistory.h"
#include "present/Program.h"

class QLabel;
class QPushButton;
class QTableView;
class TrendPlot;
class ValuesTable;

// The values window: the latest line's words with their devices, the trend of
// the ticked ones over the last ten minutes, or a past run's log. Not modal;
// closing only hides it. Shows nothing new while hidden, so a line then costs
// only what the history keeps.
class ValuesWindow final : public QWidget, private telvaro::IHistoryListener {
  Q_OBJECT
 public:
  ValuesWindow(telvaro::Program& program, QWidget* mainWindow);
  ~ValuesWindow() override;

  // Shows the window where it was last, in front.
  void Open();
  // The main window's status line, as it changes.
  void SetStatusText(const QString& text);

  // "ファイルを開く…" once a file is chosen: read aside, so polling goes on meanwhile.
  void OpenLog(const QString& path);
  bool Loading() const { return loader_.joinable(); }
  // "画像を保存…" once a name is chosen.
  bool SavePicture(const QString& path);
  // Back from a log to the live values.
  void ShowLive();

  TrendPlot* Plot() const { return plot_; }
  QTableView* Table() const { return table_; }
  QString ErrorText() const;
  bool ShowingLog() const { return log_ != nullptr; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void LineKept(const telvaro::LocalTime& time, const telvaro::Reading& reading,
                bool freshStart) override;
  void Refresh();
  void LogLoaded(std::shared_ptr<telvaro::LogLoad> load, const QString& path);
  void ChooseLog();
  void ChoosePicture();
  void ShowProblem(const QString& text);
  const telvaro::IValuesSource& Source() const;
  telvaro::TickSet& Ticks();

  telvaro::Program& program_;
  telvaro::ValuesHistory& history_;
  QWidget* mainWindow_;
  QLabel* time_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* error_ = nullptr;
  QTableView* table_ = nullptr;
  ValuesTable* model_ = nullptr;
  TrendPlot* plot_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* live_ = nullptr;

  QString statusText_;
  telvaro::TickSet liveTicks_, logTicks_;
  std::uint64_t seenGeneration_ = 0;
  int seenRows_ = 0;
  std::unique_ptr<telvaro::LogLoad> log_;
  QString logName_;
  std::thread loader_;
  std::atomic<bool> cancel_{false};
};
