#include "win32/ValuesWindow.h"

#include <algorithm>
#include <stdexcept>

#include "core/Win32Text.h"
#include "runtime/Texts.h"
#include "present/ValuesDesign.h"
#include "win32/Dpi.h"
#include "win32/FileDialog.h"
#include "win32/LateBound.h"
#include "win32/PngFile.h"
#include "win32/Window.h"

namespace {

using telvaro::TextId;

constexpr wchar_t kClassName[] = L"TelvaroValues";

// At 96 dpi: what Qt's layouts and splitter give their window, for this one.
constexpr UINT_PTR kClockTimer = 1;
constexpr int kMargin = 9;
constexpr int kGap = 6;
constexpr int kDivider = 5;
constexpr int kLeastTableWidth = 60;
constexpr int kLeastHeight = 300;
constexpr int kButtonHeight = 25;
constexpr int kButtonWidth = 75;
constexpr int kButtonPadding = 16;

constexpr COLORREF kProblemColour =
    RGB(telvaro::kProblemColour.red, telvaro::kProblemColour.green, telvaro::kProblemColour.blue);

std::string Shown(TextId id) {
  return telvaro::Text(id);
}

void Place(HWND window, int left, int top, int width, int height) {
  ::SetWindowPos(window, nullptr, left, top, std::max(width, 0), std::max(height, 0),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

ValuesWindow::ValuesWindow(HINSTANCE instance, telvaro::Program& program, HWND mainWindow,
                           telvaro::ReadLog readLog)
    : program_(program), instance_(instance), mainWindow_(mainWindow) {
  // The file dialogs and the imaging component are COM's.
  comReady_ = win32::EnterCom();
  Create(kClassName, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, mainWindow_);
  dpi_ = win32::DpiOf(window_);
  tableWidth_ = telvaro::kValuesTableWidth;

  // Made in the order that Tab walks: the table, then the buttons.
  timeLabel_ = Make(WC_STATICW, Shown(TextId::kTimeLabel), SS_LEFT | SS_NOPREFIX);
  time_ = Make(WC_EDITW, "", ES_READONLY | ES_AUTOHSCROLL);
  status_ = Make(WC_EDITW, "", ES_READONLY | ES_AUTOHSCROLL);
  problem_ = Make(WC_EDITW, "", ES_READONLY | ES_MULTILINE);
  ::ShowWindow(problem_, SW_HIDE);
  table_ = std::make_unique<ValuesTable>(window_, instance_);
  plot_ = std::make_unique<TrendPlot>(window_, instance_);
  open_ = Make(WC_BUTTONW, Shown(TextId::kOpenLogButton), BS_PUSHBUTTON | WS_TABSTOP);
  save_ = Make(WC_BUTTONW, Shown(TextId::kSavePictureButton), BS_PUSHBUTTON | WS_TABSTOP);
  live_ = Make(WC_BUTTONW, Shown(TextId::kLiveButton), BS_PUSHBUTTON | WS_TABSTOP);
  ::EnableWindow(live_, FALSE);

  // The log's reading ends in the main thread, through a window message.
  feed_ = std::make_unique<telvaro::ValuesFeed>(
      program_, static_cast<telvaro::IValuesWindow&>(*this), *plot_,
      [this](std::function<void()> task) { poster_.Post(std::move(task)); }, std::move(readLog),
      [this](telvaro::TrendPicture* picture) { plot_->SetPicture(picture); });
  presenter_ = &**feed_;
  table_->SetPresenter(presenter_);
  Scale(dpi_);
  const SIZE outer = win32::WindowSizeFor({win32::Scaled(telvaro::kValuesFirstWidth, dpi_),
                                           win32::Scaled(telvaro::kValuesFirstHeight, dpi_)},
                                          WS_OVERLAPPEDWINDOW, 0, dpi_);
  ::SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetFocusOnActivation(Table());
}

ValuesWindow::~ValuesWindow() {
  table_->SetPresenter(nullptr);
  presenter_ = nullptr;
  feed_.reset();
  plot_.reset();
  // Gone already when the main window, its owner, was destroyed first.
  if (::IsWindow(window_)) ::DestroyWindow(window_);
  table_.reset();
  if (font_ != nullptr) ::DeleteObject(font_);
  if (comReady_) win32::LeaveCom();
}

HWND ValuesWindow::Make(const wchar_t* windowClass, const std::string& text, DWORD style,
                        DWORD exStyle) {
  HWND made = ::CreateWindowExW(exStyle, windowClass, telvaro::Wide(text).c_str(),
                                WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_, nullptr,
                                instance_, nullptr);
  if (made == nullptr) throw std::runtime_error("cannot make a control of the values window");
  return made;
}

void ValuesWindow::Scale(UINT dpi) {
  dpi_ = dpi;
  HFONT old = font_;
  font_ = win32::MakeFormFont(dpi_);
  for (HWND control : {timeLabel_, time_, status_, problem_, Table(), open_, save_, live_}) {
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  plot_->SetFont(font_);
  if (old != nullptr) ::DeleteObject(old);
  table_->Scale(dpi_);
  Layout();
  ::InvalidateRect(window_, nullptr, TRUE);
}

int ValuesWindow::TextWidth(const std::string& text) const {
  return win32::TextExtent(window_, font_, telvaro::Wide(text)).cx;
}

void ValuesWindow::Layout() {
  if (font_ == nullptr) return;
  const auto s = [this](int designed) { return win32::Scaled(designed, dpi_); };
  RECT client{};
  ::GetClientRect(window_, &client);
  const int width = client.right, height = client.bottom;
  const int margin = s(kMargin), gap = s(kGap);
  HDC dc = ::GetDC(window_);
  const HGDIOBJ old = ::SelectObject(dc, font_);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  const int line = metrics.tmHeight + s(telvaro::kLabelHeightMargin);

  int x = margin, y = margin;
  const int labelWidth = TextWidth(Shown(TextId::kTimeLabel));
  Place(timeLabel_, x, y, labelWidth, line);
  x += labelWidth + gap;
  const int timeWidth = TextWidth(telvaro::kWidestTime) + s(telvaro::kTimeWidthMargin);
  Place(time_, x, y, timeWidth, line);
  x += timeWidth + s(telvaro::kTimeSpacing);
  Place(status_, x, y, width - margin - x, line);
  y += line + gap;

  if (::IsWindowVisible(problem_)) {
    // As many lines as the problem takes at this width.
    const std::wstring text = win32::WideWindowText(problem_);
    RECT room{0, 0, std::max(width - 2 * margin, 1), 0};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &room,
                DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
    const int lines = std::max<int>(room.bottom, metrics.tmHeight) + s(telvaro::kLabelHeightMargin);
    Place(problem_, margin, y, width - 2 * margin, lines);
    y += lines + gap;
  }
  ::SelectObject(dc, old);
  ::ReleaseDC(window_, dc);

  const int buttonHeight = s(kButtonHeight);
  const int buttonTop = height - margin - buttonHeight;
  int buttonLeft = margin;
  for (HWND button : {open_, save_, live_}) {
    const int buttonWidth =
        std::max(s(kButtonWidth), TextWidth(win32::WindowText(button)) + s(kButtonPadding));
    Place(button, buttonLeft, buttonTop, buttonWidth, buttonHeight);
    buttonLeft += buttonWidth + gap;
  }

  const int splitHeight = buttonTop - gap - y;
  const int most =
      std::max(s(kLeastTableWidth), width - 2 * margin - s(kDivider) - s(telvaro::kPlotLeastWidth));
  const int tableWidth = std::clamp(s(tableWidth_), s(kLeastTableWidth), most);
  Place(Table(), margin, y, tableWidth, splitHeight);
  const int plotLeft = margin + tableWidth + s(kDivider);
  Place(plot_->Handle(), plotLeft, y, width - margin - plotLeft, splitHeight);
}

bool ValuesWindow::OnDivider(int x, int y) const {
  RECT table{}, plot{};
  ::GetWindowRect(Table(), &table);
  ::GetWindowRect(plot_->Handle(), &plot);
  ::MapWindowPoints(HWND_DESKTOP, window_, reinterpret_cast<POINT*>(&table), 2);
  ::MapWindowPoints(HWND_DESKTOP, window_, reinterpret_cast<POINT*>(&plot), 2);
  return x >= table.right && x < plot.left && y >= table.top && y < table.bottom;
}

void ValuesWindow::Open() {
  ::SetWindowTextW(window_,
                   telvaro::Wide(telvaro::ValuesTitle(win32::WindowText(mainWindow_))).c_str());
  if (!placed_) {
    placed_ = true;
    PlaceFirst();
  }
  ::ShowWindow(window_, ::IsIconic(window_) ? SW_RESTORE : SW_SHOW);
  ::SetForegroundWindow(window_);
}

// The first time, below the main window or else to its right, where it fits: as a window
// that stays above its owner it would otherwise cover the main window's buttons. Never
// larger than the screen's work area, which at 150 % a small screen may be.
void ValuesWindow::PlaceFirst() {
  RECT main{}, mine{};
  ::GetWindowRect(mainWindow_, &main);
  ::GetWindowRect(window_, &mine);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(mainWindow_, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  const int width = std::min(mine.right - mine.left, work.right - work.left);
  const int height = std::min(mine.bottom - mine.top, work.bottom - work.top);
  POINT at{std::clamp<LONG>(mine.left, work.left, work.right - width),
           std::clamp<LONG>(mine.top, work.top, work.bottom - height)};
  for (const POINT beside : {POINT{main.left, main.bottom}, POINT{main.right, main.top}}) {
    if (beside.x >= work.left && beside.x + width <= work.right && beside.y >= work.top &&
        beside.y + height <= work.bottom) {
      at = beside;
      break;
    }
  }
  ::SetWindowPos(window_, nullptr, at.x, at.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void ValuesWindow::OpenLog(const std::string& path) {
  presenter_->OpenLog(path);
}

bool ValuesWindow::SavePicture(const std::string& path) {
  return presenter_->SavePicture(
      path, [this](const std::string& name) { return WritePng(name, plot_->Render()); });
}

void ValuesWindow::ShowLive() {
  presenter_->ShowLive();
}

std::string ValuesWindow::TimeText() const {
  return win32::WindowText(time_);
}

std::string ValuesWindow::StatusText() const {
  return win32::WindowText(status_);
}

std::string ValuesWindow::ProblemText() const {
  return ::IsWindowVisible(problem_) ? win32::WindowText(problem_) : std::string();
}

void ValuesWindow::ChooseLog() {
  asker_.Ask(window_, FileDialogKind::kOpen, TextId::kOpenLogTitle, WorkingFolder(), "",
             {TextId::kLogFileTypes, TextId::kAllFileTypes}, [this](const std::string& path) {
               if (!path.empty()) OpenLog(path);
             });
}

void ValuesWindow::ChoosePicture() {
  asker_.Ask(window_, FileDialogKind::kSave, TextId::kSavePictureTitle, WorkingFolder(),
             telvaro::kDefaultPictureName, {TextId::kPictureFileTypes},
             [this](const std::string& path) {
               if (!path.empty()) SavePicture(telvaro::PictureFileName(path));
             });
}

void ValuesWindow::RowsReset() {
  table_->RowsReset();
}

void ValuesWindow::ValuesChanged(int first, int last) {
  table_->ValuesChanged(first, last);
}

void ValuesWindow::ShowTime(const std::string& text) {
  ::SetWindowTextW(time_, telvaro::Wide(text).c_str());
}

void ValuesWindow::ShowStatus(const std::string& text) {
  ::SetWindowTextW(status_, telvaro::Wide(text).c_str());
}

void ValuesWindow::ShowProblem(const std::string& text) {
  ::SetWindowTextW(problem_, telvaro::Wide(text).c_str());
  ::ShowWindow(problem_, text.empty() ? SW_HIDE : SW_SHOWNA);
  Layout();
}

void ValuesWindow::EnableLive(bool enabled) {
  // A button that goes out with the focus leaves the keyboard nowhere: it goes to the table.
  if (!enabled && ::GetFocus() == live_) ::SetFocus(Table());
  ::EnableWindow(live_, enabled ? TRUE : FALSE);
}

void ValuesWindow::PlotChanged(const telvaro::Rect& rect) {
  plot_->Redraw(rect);
}

LRESULT ValuesWindow::Message(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      // Closing only hides it.
      ::ShowWindow(window_, SW_HIDE);
      return 0;
    case WM_SHOWWINDOW:
      if (presenter_) {
        if (wParam) {
          presenter_->Shown();
          // Moves an empty plot on with the clock while shown.
          ::SetTimer(window_, kClockTimer,
                     static_cast<UINT>(telvaro::ValuesPresenter::kClockStep.count()), nullptr);
        } else {
          ::KillTimer(window_, kClockTimer);
          presenter_->Hidden();
        }
      }
      break;
    case WM_TIMER:
      if (wParam == kClockTimer && presenter_) presenter_->ClockMoved();
      if (wParam == kClockTimer) return 0;
      break;
    case WM_DESTROY:
      if (presenter_) presenter_->Hidden();
      break;
    case WM_SIZE:
      Layout();
      return 0;
    case WM_GETMINMAXINFO: {
      const auto s = [this](int designed) { return win32::Scaled(designed, dpi_); };
      const SIZE least = win32::WindowSizeFor(
          {s(2 * kMargin + kLeastTableWidth + kDivider + telvaro::kPlotLeastWidth),
           s(kLeastHeight)},
          WS_OVERLAPPEDWINDOW, 0, dpi_);
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {least.cx, least.cy};
      return 0;
    }
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        const auto from = reinterpret_cast<HWND>(lParam);
        if (from == open_) ChooseLog();
        if (from == save_) ChoosePicture();
        if (from == live_) ShowLive();
      }
      return 0;
    case WM_NOTIFY:
      return table_->Notified(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT) {
        POINT at{};
        ::GetCursorPos(&at);
        ::ScreenToClient(window_, &at);
        if (dragging_ || OnDivider(at.x, at.y)) {
          ::SetCursor(::LoadCursorW(nullptr, IDC_SIZEWE));
          return TRUE;
        }
      }
      break;
    case WM_LBUTTONDOWN:
      if (OnDivider(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))) {
        dragging_ = true;
        ::SetCapture(window_);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (dragging_) {
        const int left = GET_X_LPARAM(lParam) - win32::Scaled(kMargin + kDivider / 2, dpi_);
        tableWidth_ = ::MulDiv(std::max(left, 0), telvaro::kDesignedDpi, static_cast<int>(dpi_));
        Layout();
      }
      return 0;
    case WM_LBUTTONUP:
      if (dragging_) ::ReleaseCapture();
      return 0;
    case WM_CAPTURECHANGED:
      dragging_ = false;
      return 0;
    default:
      break;
  }
  return TopWindow::Message(message, wParam, lParam);
}

void ValuesWindow::DpiChanged(UINT dpi) {
  Scale(dpi);
}

COLORREF ValuesWindow::TextColour(HWND control) const {
  return control == problem_ ? kProblemColour : TopWindow::TextColour(control);
}
