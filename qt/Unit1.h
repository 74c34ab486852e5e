#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/CsvLog.h"
#include "core/PollCycle.h"
#include "core/Settings.h"
#include "core/ValuesHistory.h"
#include "qt/Shell.h"
#include "qt/TNMUDP.h"

class QLabel;
class QLineEdit;
class TApplication;
class TButton;
class TForm2;
class TForm3;
class TTimer;
class ValuesWindow;

// The clock the main window reads by default.
telvaro::IClock& DefaultClock();

// What the main window takes from outside; tests put fakes here.
struct TForm1Options {
  std::string iniPath = telvaro::IniPath();
  std::reference_wrapper<telvaro::IClock> clock = DefaultClock();
  HostResolver resolver = SystemResolve;
  UrlOpener urlOpener = ShellOpen;
};

// The main window: owns the settings, both timers, the UDP endpoint, the CSV log
// and the poll cycle for the whole run. The dialogs are its children, made after it
// (MakeProgram). Errors go to `errors`. Throws ESockError when the UDP endpoint
// cannot be set up.
class TForm1 final : public QWidget, public telvaro::IMonitorView {
  Q_OBJECT
 public:
  static const QString kVersionText;

  explicit TForm1(TApplication& errors, TForm1Options options = {}, QWidget* parent = nullptr);
  ~TForm1() override;

  // The dialogs that 設定 and バージョン open.
  void SetDialogs(TForm2& form2, TForm3& form3);

  void FormCreate();
  void FormClose();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Timer1Timer();
  void Timer2Timer();
  void NMUDP1DataReceived(std::span<const std::uint8_t> bytes, int count,
                          telvaro::Destination sender);
  void NMUDP1InvalidHost(bool& handled);
  void NMUDP1BufferInvalid(bool& handled);
  void NMUDP1StreamInvalid(bool& handled);

  // "値の表示": the values window, made the first time it is asked for.
  void ShowValues();
  ValuesWindow* Values() const { return values_; }

  const telvaro::TMonitorSettings& Settings() const { return settings_; }
  const std::string& LogFileName() const { return log_->FileName(); }

  // telvaro::IMonitorView
  void SetStatusText(const std::string& text) override;
  void SetRunningIndicatorVisible(bool visible) override;
  void SetRunEnabled(bool enabled) override;
  void SetStopEnabled(bool enabled) override;

  QLabel* Label10 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLabel* Label1 = nullptr;
  TButton* Button4 = nullptr;
  TButton* Button2 = nullptr;
  TButton* Button3 = nullptr;
  TButton* Button1 = nullptr;
  TButton* Button5 = nullptr;
  TNMUDP* NMUDP1 = nullptr;
  TTimer* Timer1 = nullptr;
  TTimer* Timer2 = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Guard(const std::function<void()>& handler);

  TApplication& errors_;
  TForm1Options options_;
  TForm2* form2_ = nullptr;
  TForm3* form3_ = nullptr;
  telvaro::TMonitorSettings settings_;
  telvaro::ValuesHistory history_{settings_};
  ValuesWindow* values_ = nullptr;
  std::optional<telvaro::CsvLog> log_;
  std::optional<telvaro::PollCycle> poll_;
};
