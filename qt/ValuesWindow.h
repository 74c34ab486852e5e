#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>

#include "present/Program.h"
#include "present/ValuesFeed.h"

class QLabel;
class QPushButton;
class QTableView;
class TrendPlot;
class ValuesTable;

// The values window: the latest line's words with their devices, the trend of the ticked
// ones over the last ten minutes, or a past run's log. Not modal; closing only hides it.
// What it shows is the shared presenter's; this class makes the widgets and passes their
// events on.
class ValuesWindow final : public QWidget, private telvaro::IValuesWindow {
  Q_OBJECT
 public:
  // `readLog` reads a chosen log; LoadLog unless a test holds it back.
  ValuesWindow(telvaro::Program& program, QWidget* mainWindow, telvaro::ReadLog readLog = {});
  ~ValuesWindow() override;

  // Shows the window where it was last, in front.
  void Open();

  // "ファイルを開く…" once a file is chosen: read aside, so polling goes on meanwhile.
  void OpenLog(const QString& path);
  bool Loading() const { return presenter_->Loading(); }
  // "画像を保存…" once a name is chosen.
  bool SavePicture(const QString& path);
  // Back from a log to the live values.
  void ShowLive();

  TrendPlot* Plot() const { return plot_; }
  QTableView* Table() const { return table_; }
  QString ProblemText() const;
  bool ShowingLog() const { return presenter_->ShowingLog(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void RowsReset() override;
  void ValuesChanged(int first, int last) override;
  void ShowTime(const std::string& text) override;
  void ShowStatus(const std::string& text) override;
  void ShowProblem(const std::string& text) override;
  void EnableLive(bool enabled) override;
  void PlotChanged(const telvaro::Rect& rect) override;

  void ChooseLog();
  void ChoosePicture();

  telvaro::Program& program_;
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
  QTimer clock_;  // moves an empty plot on with the clock while shown
  std::unique_ptr<telvaro::ValuesFeed> feed_;
  telvaro::ValuesPresenter* presenter_ = nullptr;  // the feed's
};
