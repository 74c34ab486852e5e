#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "core/Interfaces.h"
#include "core/Settings.h"
#include "present/Program.h"
#include "qt/Shell.h"

class QLabel;
class QLineEdit;
class TApplication;
class TButton;
class TForm2;
class TForm3;
class TNMUDP;
class TTimer;
class ValuesWindow;

// What the main window takes from outside; tests put fakes here.
struct TForm1Options {
  std::string iniPath = telvaro::IniPath();
  telvaro::IClock* clock = nullptr;          // the system's when null
  telvaro::HostResolver resolver = nullptr;  // the system's when empty
  UrlOpener urlOpener = ShellOpen;
};

// The main window: its controls, timers and UDP endpoint, and the running program that
// they drive. Throws ESockError when the UDP endpoint cannot be set up.
class TForm1 final : public QWidget, public telvaro::IMainWindow {
  Q_OBJECT
 public:
  TForm1(TApplication& application, TForm1Options options = {}, QWidget* parent = nullptr);
  ~TForm1() override;

  // The dialogs that 設定 and バージョン open, made the first time they are asked for, so
  // that the start makes neither.
  TForm2& Form2();
  TForm3& Form3();

  void FormCreate();
  void FormClose();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Timer1Timer();
  void Timer2Timer();

  // "値の表示": the values window, made the first time it is asked for.
  void ShowValues();
  ValuesWindow* Values() const { return values_; }

  telvaro::Program& Program() { return *program_; }
  const telvaro::TMonitorSettings& Settings() const { return program_->Settings(); }
  const std::string& LogFileName() const { return program_->LogFileName(); }

  QLabel* Label10 = nullptr;
  QLineEdit* Edit2 = nullptr;  // the status line
  QLabel* Label1 = nullptr;    // the running indicator
  TButton* Button4 = nullptr;  // 設定
  TButton* Button2 = nullptr;  // 実行
  TButton* Button3 = nullptr;  // 停止
  TButton* Button1 = nullptr;  // 終了
  TButton* Button5 = nullptr;  // バージョン
  TNMUDP* NMUDP1 = nullptr;
  TTimer* Timer1 = nullptr;  // the interval timer
  TTimer* Timer2 = nullptr;  // the reply timer

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // telvaro::IMainWindow
  void ShowStatusText(const std::string& text) override;
  void ShowRunningIndicator(bool visible) override;
  void EnableRun(bool enabled) override;
  void EnableStop(bool enabled) override;

  TApplication& application_;
  TForm1Options options_;
  TForm2* form2_ = nullptr;
  TForm3* form3_ = nullptr;
  std::optional<telvaro::Program> program_;
  ValuesWindow* values_ = nullptr;
};
