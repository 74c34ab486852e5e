#include "win32/Unit1.h"

#include "core/Win32Text.h"
#include "runtime/Version.h"
#include "win32/TApplication.h"
#include "win32/Unit2.h"
#include "win32/Unit3.h"
#include "win32/ValuesWindow.h"

namespace {

constexpr UINT_PTR kShowValuesItem = 1;

}  // namespace

TForm1::TForm1(TApplication& application, telvaro::ProgramOptions options,
               telvaro::SocketLayer& sockets)
    : TForm(application, telvaro::Form1Design(), nullptr),
      Edit2(Control("Edit2")),
      Label1(Control("Label1")),
      Button4(*this, Control("Button4")),
      Button2(*this, Control("Button2")),
      Button3(*this, Control("Button3")),
      Button1(*this, Control("Button1")),
      Button5(*this, Control("Button5")),
      NMUDP1(sockets),
      program_(std::move(options), Timer1, Timer2, NMUDP1.Endpoint(), *this, application.Errors()) {
  Button1.OnClick = [this] { Button1Click(); };
  Button2.OnClick = [this] { Button2Click(); };
  Button3.OnClick = [this] { Button3Click(); };
  Button4.OnClick = [this] { Button4Click(); };
  Button5.OnClick = [this] { Button5Click(); };
  Timer1.OnTimer = [this] { Timer1Timer(); };
  Timer2.OnTimer = [this] { Timer2Timer(); };
  FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::SetDialogs(TForm2& settingsDialog, TForm3& versionDialog) {
  settingsDialog_ = &settingsDialog;
  versionDialog_ = &versionDialog;
}

void TForm1::Show(int showCommand) {
  ::ShowWindow(Handle(), showCommand);
  ::UpdateWindow(Handle());
}

void TForm1::FormCreate() {
  SetCaption(telvaro::VersionText());
  program_.FormCreate();
}

void TForm1::FormClose() {
  program_.FormClose();
}

void TForm1::Button1Click() {
  ::SendMessageW(Handle(), WM_CLOSE, 0, 0);
}

void TForm1::Button2Click() {
  program_.Run();
}

void TForm1::Button3Click() {
  program_.Stop();
}

void TForm1::Button4Click() {
  if (settingsDialog_ == nullptr) {
    madeSettingsDialog_ = std::make_unique<TForm2>(Application(), Handle());
    settingsDialog_ = madeSettingsDialog_.get();
  }
  if (const auto settings = settingsDialog_->Open(program_.Settings())) {
    program_.SetSettings(*settings);
  }
}

void TForm1::Button5Click() {
  if (versionDialog_ == nullptr) {
    madeVersionDialog_ = std::make_unique<TForm3>(Application(), Handle());
    versionDialog_ = madeVersionDialog_.get();
  }
  versionDialog_->SetVersionText(telvaro::VersionText());
  versionDialog_->ShowModal();
}

void TForm1::Timer1Timer() {
  program_.IntervalTick();
}

void TForm1::Timer2Timer() {
  program_.ReplyTimeout();
}

void TForm1::ShowValues() {
  if (!values_)
    values_ = std::make_unique<ValuesWindow>(Application().Instance(), program_, Handle());
  values_->Open();
}

void TForm1::Closing() {
  // Neither the timers nor the socket stop first: the settings are saved and the run ends.
  FormClose();
  ::DestroyWindow(Handle());
}

bool TForm1::Shortcut(const MSG& message) {
  const bool control = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
  const bool other =
      (::GetKeyState(VK_MENU) & 0x8000) != 0 || (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
  // With no control in focus (a pressed 実行 that went out), keys come as system keys.
  const bool key = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
  if (key && message.wParam == 'D' && control && !other) {
    ShowValues();
    return true;
  }
  return false;
}

void TForm1::ShowMenu(LPARAM at) {
  POINT point{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
  if (at == -1) {
    // From the keyboard: at the client area's corner.
    point = {0, 0};
    ::ClientToScreen(Handle(), &point);
  }
  HMENU menu = ::CreatePopupMenu();
  const std::wstring entry =
      telvaro::Wide(telvaro::Text(telvaro::TextId::kShowValues) + "\tCtrl+D");
  ::AppendMenuW(menu, MF_STRING, kShowValuesItem, entry.c_str());
  const UINT chosen =
      static_cast<UINT>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                         point.x, point.y, 0, Handle(), nullptr));
  ::DestroyMenu(menu);
  if (chosen == kShowValuesItem) ShowValues();
}

LRESULT TForm1::Message(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CONTEXTMENU:
      // The status line has a menu of its own, for copying.
      if (reinterpret_cast<HWND>(wParam) == Edit2) break;
      ShowMenu(lParam);
      return 0;
    case WM_ENDSESSION:
      // Windows is logging off or shutting down and ends the process on return, with no
      // close: the settings are saved as a close would save them.
      if (wParam) FormClose();
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return TForm::Message(message, wParam, lParam);
}

void TForm1::ShowStatusText(const std::string& text) {
  statusLine_.Show(text);
}

void TForm1::ShowRunningIndicator(bool visible) {
  ::ShowWindow(Label1, visible ? SW_SHOWNA : SW_HIDE);
}

void TForm1::EnableRun(bool enabled) {
  Button2.SetEnabled(enabled);
}

void TForm1::EnableStop(bool enabled) {
  Button3.SetEnabled(enabled);
}
