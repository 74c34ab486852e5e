#include "win32/ValuesWindow.h"

#include <objbase.h>

#include <algorithm>
#include <stdexcept>

#include "core/Win32Text.h"
#include "present/Texts.h"
#include "win32/Dpi.h"
#include "win32/FileDialog.h"
#include "win32/LateBound.h"
#include "win32/PngFile.h"
#include "win32/WindowOwner.h"

namespace {

using telvaro::TextId;

constexpr wchar_t kClassName[] = L"TelvaroValues";
constexpr UINT_PTR kKeysSubclass = 1;
// The program's icon in the executable's resources.
constexpr int kMainIcon = 1;

// At 96 dpi, as the Qt window lays itself out.
constexpr SIZE kFirstSize{760, 480};
constexpr int kMargin = 9;
constexpr int kGap = 6;
constexpr int kTimeSpacing = 16;
constexpr int kLinePadding = 4;
constexpr int kDivider = 5;
constexpr int kFirstTableWidth = 240;
constexpr int kLeastTableWidth = 60;
constexpr int kLeastPlotWidth = 240;
constexpr int kLeastHeight = 300;
constexpr int kButtonHeight = 25;
constexpr int kButtonWidth = 75;
constexpr int kButtonPadding = 16;
constexpr int kColumnWidths[] = {96, 64, 52};
constexpr int kImageCell = 16;
constexpr int kBoxSize = 13;
constexpr int kSwatchSize = 10;

constexpr COLORREF kProblemColour = RGB(0xc0, 0x00, 0x00);
// Stands for "transparent" while the images are drawn.
constexpr COLORREF kMaskColour = RGB(0xff, 0x00, 0xff);

// The widest time the time label shows.
constexpr char kWidestTime[] = "0000-00-00 00:00:00";

std::string Shown(TextId id) {
  return telvaro::Text(id);
}

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

void Place(HWND window, int left, int top, int width, int height) {
  ::SetWindowPos(window, nullptr, left, top, std::max(width, 0), std::max(height, 0),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

telvaro::ValuesColumn ColumnOf(int subItem) {
  switch (subItem) {
    case 1:
      return telvaro::ValuesColumn::kDecimal;
    case 2:
      return telvaro::ValuesColumn::kHex;
    default:
      return telvaro::ValuesColumn::kDevice;
  }
}

// An image list of `count` square cells, each drawn by `draw` into its rectangle on the
// mask colour, which shows through.
template <class Draw>
HIMAGELIST MakeImageList(int cell, int count, Draw draw) {
  HIMAGELIST list = ::ImageList_Create(cell, cell, ILC_COLOR24 | ILC_MASK, count, 0);
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, cell * count, cell);
  ::ReleaseDC(nullptr, screen);
  const HGDIOBJ old = ::SelectObject(dc, bitmap);
  const RECT all{0, 0, cell * count, cell};
  ::SetBkColor(dc, kMaskColour);
  ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
  for (int i = 0; i < count; ++i) draw(dc, RECT{i * cell, 0, (i + 1) * cell, cell}, i);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  ::ImageList_AddMasked(list, bitmap, kMaskColour);
  ::DeleteObject(bitmap);
  return list;
}

// The square of `size` in the middle of `cell`.
RECT Centred(const RECT& cell, int size) {
  const int left = cell.left + (cell.right - cell.left - size) / 2;
  const int top = cell.top + (cell.bottom - cell.top - size) / 2;
  return {left, top, left + size, top + size};
}

}  // namespace

ValuesWindow::ValuesWindow(HINSTANCE instance, telvaro::Program& program, HWND mainWindow,
                           telvaro::ReadLog readLog)
    : program_(program), instance_(instance), mainWindow_(mainWindow) {
  // The file dialogs and the imaging component are COM's.
  comReady_ = win32::EnterCom();
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES};
  ::InitCommonControlsEx(&controls);
  static const ATOM atom = [instance] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc =
        win32::WindowProcOf<ValuesWindow, &ValuesWindow::window_, &ValuesWindow::Message>;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(kMainIcon));
    windowClass.lpszClassName = kClassName;
    return ::RegisterClassExW(&windowClass);
  }();
  (void)atom;
  window_ = ::CreateWindowExW(0, kClassName, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              mainWindow_, nullptr, instance_, this);
  if (window_ == nullptr) throw std::runtime_error("cannot make the values window");
  dpi_ = win32::DpiOf(window_);
  tableWidth_ = kFirstTableWidth;

  // Made in the order that Tab walks: the table, then the buttons.
  timeLabel_ = Make(WC_STATICW, Shown(TextId::kTimeLabel), SS_LEFT | SS_NOPREFIX);
  time_ = Make(WC_EDITW, "", ES_READONLY | ES_AUTOHSCROLL);
  status_ = Make(WC_EDITW, "", ES_READONLY | ES_AUTOHSCROLL);
  problem_ = Make(WC_EDITW, "", ES_READONLY | ES_MULTILINE);
  ::ShowWindow(problem_, SW_HIDE);
  MakeTable();
  plot_ = std::make_unique<TrendPlot>(window_, instance_);
  open_ = Make(WC_BUTTONW, Shown(TextId::kOpenLogButton), BS_PUSHBUTTON | WS_TABSTOP);
  save_ = Make(WC_BUTTONW, Shown(TextId::kSavePictureButton), BS_PUSHBUTTON | WS_TABSTOP);
  live_ = Make(WC_BUTTONW, Shown(TextId::kLiveButton), BS_PUSHBUTTON | WS_TABSTOP);
  ::EnableWindow(live_, FALSE);
  for (HWND control : {time_, status_, problem_, table_, open_, save_, live_}) {
    ::SetWindowSubclass(control, ControlProc, kKeysSubclass, reinterpret_cast<DWORD_PTR>(this));
  }

  // The log's reading ends in the main thread, through a window message.
  presenter_ = std::make_unique<telvaro::ValuesPresenter>(
      program_.History(), program_.StatusText(), static_cast<telvaro::IValuesWindow&>(*this),
      *plot_, [this](std::function<void()> task) { poster_.Post(std::move(task)); },
      telvaro::ValuesPresenter::Options{nullptr, std::move(readLog)});
  Scale(dpi_);
  plot_->SetPicture(&presenter_->Plot());
  const SIZE outer =
      win32::WindowSizeFor({win32::Scaled(kFirstSize.cx, dpi_), win32::Scaled(kFirstSize.cy, dpi_)},
                           WS_OVERLAPPEDWINDOW, 0, dpi_);
  ::SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  lastFocus_ = table_;

  program_.FeedValues(presenter_.get());
}

ValuesWindow::~ValuesWindow() {
  program_.FeedValues(nullptr);
  plot_->SetPicture(nullptr);
  presenter_.reset();
  plot_.reset();
  // Gone already when the main window, its owner, was destroyed first.
  if (::IsWindow(window_)) ::DestroyWindow(window_);
  if (boxes_ != nullptr) ::ImageList_Destroy(boxes_);
  if (room_ != nullptr) ::ImageList_Destroy(room_);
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

void ValuesWindow::MakeTable() {
  // A virtual list: every cell's text and tick come from the presenter when drawn.
  table_ = Make(WC_LISTVIEWW, "",
                WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_NOSORTHEADER,
                WS_EX_CLIENTEDGE);
  ListView_SetExtendedListViewStyle(table_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  ListView_SetCallbackMask(table_, LVIS_STATEIMAGEMASK);
  const TextId headers[] = {TextId::kDeviceColumn, TextId::kDecimalColumn, TextId::kHexColumn};
  for (int column = 0; column < 3; ++column) {
    std::wstring header = telvaro::Wide(Shown(headers[column]));
    LVCOLUMNW entry{};
    entry.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
    entry.fmt = column == 0 ? LVCFMT_LEFT : LVCFMT_RIGHT;
    entry.cx = kColumnWidths[column];
    entry.pszText = header.data();
    ListView_InsertColumn(table_, column, &entry);
  }
}

void ValuesWindow::MakeImages() {
  const int cell = win32::Scaled(kImageCell, dpi_);
  const int box = win32::Scaled(kBoxSize, dpi_);
  HIMAGELIST boxes = MakeImageList(cell, 2, [box](HDC dc, RECT place, int ticked) {
    RECT frame = Centred(place, box);
    ::DrawFrameControl(dc, &frame, DFC_BUTTON, DFCS_BUTTONCHECK | (ticked ? DFCS_CHECKED : 0));
  });
  // Room for the colour swatch, which is drawn over it: the list view would blend an
  // image of the focused row with the selection's colour.
  HIMAGELIST room = MakeImageList(cell, 1, [](HDC, RECT, int) {});
  ListView_SetImageList(table_, boxes, LVSIL_STATE);
  ListView_SetImageList(table_, room, LVSIL_SMALL);
  if (boxes_ != nullptr) ::ImageList_Destroy(boxes_);
  if (room_ != nullptr) ::ImageList_Destroy(room_);
  boxes_ = boxes;
  room_ = room;
}

void ValuesWindow::Scale(UINT dpi) {
  dpi_ = dpi;
  HFONT old = font_;
  font_ = win32::MakeFormFont(dpi_);
  for (HWND control : {timeLabel_, time_, status_, problem_, table_, open_, save_, live_}) {
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  plot_->SetFont(font_);
  if (old != nullptr) ::DeleteObject(old);
  MakeImages();
  for (int column = 0; column < 3; ++column) {
    ListView_SetColumnWidth(table_, column, win32::Scaled(kColumnWidths[column], dpi_));
  }
  Layout();
  ::InvalidateRect(window_, nullptr, TRUE);
}

int ValuesWindow::TextWidth(const std::string& text) const {
  const std::wstring wide = telvaro::Wide(text);
  HDC dc = ::GetDC(window_);
  const HGDIOBJ old = ::SelectObject(dc, font_);
  SIZE size{};
  ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(window_, dc);
  return size.cx;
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
  const int line = metrics.tmHeight + s(kLinePadding);

  int x = margin, y = margin;
  const int labelWidth = TextWidth(Shown(TextId::kTimeLabel));
  Place(timeLabel_, x, y, labelWidth, line);
  x += labelWidth + gap;
  const int timeWidth = TextWidth(kWidestTime) + s(8);
  Place(time_, x, y, timeWidth, line);
  x += timeWidth + s(kTimeSpacing);
  Place(status_, x, y, width - margin - x, line);
  y += line + gap;

  if (::IsWindowVisible(problem_)) {
    // As many lines as the problem takes at this width.
    const std::wstring text = WindowText(problem_);
    RECT room{0, 0, std::max(width - 2 * margin, 1), 0};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &room,
                DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
    const int lines = std::max<int>(room.bottom, metrics.tmHeight) + s(kLinePadding);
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
        std::max(s(kButtonWidth), TextWidth(telvaro::Utf8(WindowText(button))) + s(kButtonPadding));
    Place(button, buttonLeft, buttonTop, buttonWidth, buttonHeight);
    buttonLeft += buttonWidth + gap;
  }

  const int splitHeight = buttonTop - gap - y;
  const int most =
      std::max(s(kLeastTableWidth), width - 2 * margin - s(kDivider) - s(kLeastPlotWidth));
  const int tableWidth = std::clamp(s(tableWidth_), s(kLeastTableWidth), most);
  Place(table_, margin, y, tableWidth, splitHeight);
  const int plotLeft = margin + tableWidth + s(kDivider);
  Place(plot_->Handle(), plotLeft, y, width - margin - plotLeft, splitHeight);
}

bool ValuesWindow::OnDivider(int x, int y) const {
  RECT table{}, plot{};
  ::GetWindowRect(table_, &table);
  ::GetWindowRect(plot_->Handle(), &plot);
  ::MapWindowPoints(HWND_DESKTOP, window_, reinterpret_cast<POINT*>(&table), 2);
  ::MapWindowPoints(HWND_DESKTOP, window_, reinterpret_cast<POINT*>(&plot), 2);
  return x >= table.right && x < plot.left && y >= table.top && y < table.bottom;
}

void ValuesWindow::Open() {
  ::SetWindowTextW(
      window_, telvaro::Wide(telvaro::ValuesTitle(telvaro::Utf8(WindowText(mainWindow_)))).c_str());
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
  return telvaro::Utf8(WindowText(time_));
}

std::string ValuesWindow::StatusText() const {
  return telvaro::Utf8(WindowText(status_));
}

std::string ValuesWindow::ProblemText() const {
  return ::IsWindowVisible(problem_) ? telvaro::Utf8(WindowText(problem_)) : std::string();
}

void ValuesWindow::ChooseLog() {
  asker_.Ask(window_, FileDialogKind::kOpen, TextId::kOpenLogTitle, WorkingFolder(), "",
             {TextId::kLogFileTypes, TextId::kAllFileTypes}, [this](const std::string& path) {
               if (!path.empty()) OpenLog(path);
             });
}

void ValuesWindow::ChoosePicture() {
  asker_.Ask(window_, FileDialogKind::kSave, TextId::kSavePictureTitle, WorkingFolder(),
             "trend.png", {TextId::kPictureFileTypes}, [this](const std::string& path) {
               if (!path.empty()) SavePicture(telvaro::PictureFileName(path));
             });
}

void ValuesWindow::DrawSwatch(HDC dc, int row) const {
  const int slot = presenter_->SlotOf(row);
  RECT icon{};
  icon.left = LVIR_ICON;
  if (slot < 0 || !::SendMessageW(table_, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                                  reinterpret_cast<LPARAM>(&icon))) {
    return;
  }
  const RECT square = Centred(icon, win32::Scaled(kSwatchSize, dpi_));
  ::SetBkColor(dc, TrendPlot::Colour(slot));
  ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &square, nullptr, 0, nullptr);
}

void ValuesWindow::Toggle(int row) {
  if (row < 0 || row >= presenter_->Rows()) return;
  if (presenter_->SetTicked(row, presenter_->SlotOf(row) < 0)) {
    ListView_RedrawItems(table_, row, row);
  }
}

void ValuesWindow::RowsReset() {
  const int rows = presenter_->Rows();
  ListView_SetItemCountEx(table_, rows, LVSICF_NOSCROLL);
  // Space ticks the focused row: there is one from the start, as there is after a click.
  const int focused = ListView_GetNextItem(table_, -1, LVNI_FOCUSED);
  if (rows > 0 && (focused < 0 || focused >= rows)) {
    ListView_SetItemState(table_, 0, LVIS_FOCUSED, LVIS_FOCUSED);
  }
  ::InvalidateRect(table_, nullptr, FALSE);
}

void ValuesWindow::ValuesChanged(int first, int last) {
  ListView_RedrawItems(table_, first, last);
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
  if (!enabled && ::GetFocus() == live_) ::SetFocus(table_);
  ::EnableWindow(live_, enabled ? TRUE : FALSE);
}

void ValuesWindow::PlotChanged(const telvaro::Rect& rect) {
  plot_->Redraw(rect);
}

LRESULT ValuesWindow::Notified(const NMHDR& header) {
  if (header.hwndFrom != table_ || !presenter_) return 0;
  switch (header.code) {
    case LVN_GETDISPINFOW: {
      LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header))->item;
      const int row = item.iItem;
      if ((item.mask & LVIF_TEXT) != 0 && item.pszText != nullptr && item.cchTextMax > 0) {
        const std::wstring text = telvaro::Wide(presenter_->Cell(row, ColumnOf(item.iSubItem)));
        const std::size_t copied =
            text.copy(item.pszText, static_cast<std::size_t>(item.cchTextMax) - 1);
        item.pszText[copied] = L'\0';
      }
      if (item.iSubItem == 0) {
        const int slot = presenter_->SlotOf(row);
        if ((item.mask & LVIF_IMAGE) != 0) item.iImage = 0;
        if ((item.mask & LVIF_STATE) != 0) {
          item.state = INDEXTOSTATEIMAGEMASK(slot >= 0 ? 2 : 1);
          item.stateMask = LVIS_STATEIMAGEMASK;
        }
      }
      return 0;
    }
    case NM_CLICK:
    case NM_DBLCLK: {
      // A click on a row's tick box ticks it or unticks it, every click of a double one too.
      LVHITTESTINFO hit{};
      hit.pt = reinterpret_cast<const NMITEMACTIVATE&>(header).ptAction;
      if (ListView_HitTest(table_, &hit) >= 0 && (hit.flags & LVHT_ONITEMSTATEICON) != 0) {
        Toggle(hit.iItem);
      }
      return 0;
    }
    case NM_CUSTOMDRAW: {
      // Rows are never shown selected, only the focused one framed, where Space acts; a
      // ticked row shows its trend's colour.
      auto& draw = reinterpret_cast<NMLVCUSTOMDRAW&>(const_cast<NMHDR&>(header));
      switch (draw.nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
          return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
          draw.nmcd.uItemState &= ~CDIS_SELECTED;
          return CDRF_NOTIFYPOSTPAINT;
        case CDDS_ITEMPOSTPAINT:
          DrawSwatch(draw.nmcd.hdc, static_cast<int>(draw.nmcd.dwItemSpec));
          return CDRF_DODEFAULT;
        default:
          return CDRF_DODEFAULT;
      }
    }
    case LVN_ODFINDITEMW:
      // Typing finds no row.
      return -1;
    default:
      return 0;
  }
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
        } else {
          presenter_->Hidden();
        }
      }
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
          {s(2 * kMargin + kLeastTableWidth + kDivider + kLeastPlotWidth), s(kLeastHeight)},
          WS_OVERLAPPEDWINDOW, 0, dpi_);
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {least.cx, least.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
      Scale(LOWORD(wParam));
      ::SetWindowPos(window_, nullptr, suggested.left, suggested.top,
                     suggested.right - suggested.left, suggested.bottom - suggested.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(window_, focus)) lastFocus_ = focus;
      } else {
        ::SetFocus(lastFocus_ != nullptr && ::IsWindowEnabled(lastFocus_) ? lastFocus_ : table_);
      }
      return 0;
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        const auto from = reinterpret_cast<HWND>(lParam);
        if (from == open_) ChooseLog();
        if (from == save_) ChoosePicture();
        if (from == live_) ShowLive();
      }
      return 0;
    case WM_NOTIFY:
      return Notified(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_CTLCOLORSTATIC: {
      // The labels on the window's face; a problem in red.
      const auto dc = reinterpret_cast<HDC>(wParam);
      ::SetTextColor(dc, reinterpret_cast<HWND>(lParam) == problem_
                             ? kProblemColour
                             : ::GetSysColor(COLOR_WINDOWTEXT));
      ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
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
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

// The keys of a window without a dialog's manager: Tab and Shift+Tab walk the tab stops,
// Space ticks the table's focused row.
LRESULT CALLBACK ValuesWindow::ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR /*id*/, DWORD_PTR data) {
  auto* self = reinterpret_cast<ValuesWindow*>(data);
  const bool control = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
  const bool alt = (::GetKeyState(VK_MENU) & 0x8000) != 0;
  switch (message) {
    case WM_KEYDOWN:
      if (wParam == VK_TAB && !control && !alt) {
        const bool backwards = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
        if (HWND next = ::GetNextDlgTabItem(self->window_, window, backwards ? TRUE : FALSE)) {
          ::SetFocus(next);
        }
        return 0;
      }
      if (window == self->table_ && wParam == VK_SPACE) {
        self->Toggle(ListView_GetNextItem(window, -1, LVNI_FOCUSED));
        return 0;
      }
      break;
    case WM_CHAR:
      // Used up by the key above: no beep, no search.
      if (wParam == L'\t' || (window == self->table_ && wParam == L' ')) return 0;
      break;
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(window, ControlProc, kKeysSubclass);
      break;
    default:
      break;
  }
  return ::DefSubclassProc(window, message, wParam, lParam);
}
