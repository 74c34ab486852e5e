#pragma once

// The main window: owns the timers, the UDP endpoint and the running program for the
// whole run, and passes its buttons' and timers' events on to the program.

#include <memory>

#include "present/Program.h"
#include "win32/StatusLine.h"
#include "win32/TButton.h"
#include "win32/TForm.h"
#include "win32/TNMUDP.h"
#include "win32/TTimer.h"

class TForm2;
class TForm3;
class ValuesWindow;

class TForm1 final : public TForm, private telvaro::IMainWindow {
 public:
  // Throws ESockError when the UDP endpoint cannot be set up.
  explicit TForm1(TApplication& application, telvaro::ProgramOptions options = {},
                  telvaro::SocketLayer& sockets = telvaro::SystemSockets());
  ~TForm1() override;

  // The dialogs that 設定 and バージョン open; unless set, each is made the first time it
  // is asked for.
  void SetDialogs(TForm2& settingsDialog, TForm3& versionDialog);
  void Show(int showCommand);

  void FormCreate();
  void FormClose();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Timer1Timer();
  void Timer2Timer();
  // "値の表示" in the client area's menu, and Ctrl+D: the values window, made the first
  // time it is asked for.
  void ShowValues();
  ValuesWindow* Values() const { return values_.get(); }

  telvaro::Program& Program() { return program_; }
  TNMUDP& Udp() { return NMUDP1; }

 private:
  LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool Shortcut(const MSG& message) override;
  void Closing() override;
  void ShowMenu(LPARAM at);

  // telvaro::IMainWindow
  void ShowStatusText(const std::string& text) override;
  void ShowRunningIndicator(bool visible) override;
  void EnableRun(bool enabled) override;
  void EnableStop(bool enabled) override;

  HWND Edit2;  // the status line
  StatusLine statusLine_{Edit2};
  HWND Label1;      // 実行中, the running indicator
  TButton Button4;  // 設定
  TButton Button2;  // 実行
  TButton Button3;  // 停止
  TButton Button1;  // 終了
  TButton Button5;  // バージョン
  TTimer Timer1;    // the interval timer
  TTimer Timer2;    // the reply timer
  TNMUDP NMUDP1;    // the UDP endpoint
  telvaro::Program program_;
  TForm2* settingsDialog_ = nullptr;
  TForm3* versionDialog_ = nullptr;
  // Made when first asked for: under wine the two dialogs' controls take longer to make
  // than the main window's, and most runs open neither.
  std::unique_ptr<TForm2> madeSettingsDialog_;
  std::unique_ptr<TForm3> madeVersionDialog_;
  // Gone before the program it shows.
  std::unique_ptr<ValuesWindow> values_;
};
