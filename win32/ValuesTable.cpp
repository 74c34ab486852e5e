#include "win32/ValuesTable.h"

#include <stdexcept>

#include "core/Win32Text.h"
#include "runtime/Texts.h"
#include "present/ValuesDesign.h"
#include "win32/Dpi.h"
#include "win32/TrendPlot.h"

namespace {

using telvaro::TextId;

constexpr UINT_PTR kKeysSubclass = 1;
constexpr int kImageCell = 16;
constexpr int kBoxSize = 13;
constexpr int kSwatchSize = 10;
// Stands for "transparent" while the images are drawn.
constexpr COLORREF kMaskColour = RGB(0xff, 0x00, 0xff);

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

ValuesTable::ValuesTable(HWND parent, HINSTANCE instance) {
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES};
  ::InitCommonControlsEx(&controls);
  table_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA |
                                 LVS_SINGLESEL | LVS_NOSORTHEADER,
                             0, 0, 0, 0, parent, nullptr, instance, nullptr);
  if (table_ == nullptr) throw std::runtime_error("cannot make the values window's table");
  ListView_SetExtendedListViewStyle(table_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  ListView_SetCallbackMask(table_, LVIS_STATEIMAGEMASK);
  ::SetWindowSubclass(table_, KeysProc, kKeysSubclass, reinterpret_cast<DWORD_PTR>(this));
  const TextId headers[] = {TextId::kDeviceColumn, TextId::kDecimalColumn, TextId::kHexColumn};
  for (int column = 0; column < 3; ++column) {
    std::wstring header = telvaro::Wide(telvaro::Text(headers[column]));
    LVCOLUMNW entry{};
    entry.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
    entry.fmt = column == 0 ? LVCFMT_LEFT : LVCFMT_RIGHT;
    entry.cx = telvaro::kValuesColumnWidths[static_cast<std::size_t>(column)];
    entry.pszText = header.data();
    ListView_InsertColumn(table_, column, &entry);
  }
}

ValuesTable::~ValuesTable() {
  if (::IsWindow(table_)) ::RemoveWindowSubclass(table_, KeysProc, kKeysSubclass);
  if (boxes_ != nullptr) ::ImageList_Destroy(boxes_);
  if (room_ != nullptr) ::ImageList_Destroy(room_);
}

void ValuesTable::Scale(UINT dpi) {
  dpi_ = dpi;
  MakeImages();
  for (int column = 0; column < 3; ++column) {
    ListView_SetColumnWidth(
        table_, column,
        win32::Scaled(telvaro::kValuesColumnWidths[static_cast<std::size_t>(column)], dpi_));
  }
}

void ValuesTable::MakeImages() {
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

void ValuesTable::DrawSwatch(HDC dc, int row) const {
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

void ValuesTable::Toggle(int row) {
  if (presenter_ == nullptr || row < 0 || row >= presenter_->Rows()) return;
  if (presenter_->SetTicked(row, presenter_->SlotOf(row) < 0)) {
    ListView_RedrawItems(table_, row, row);
  }
}

void ValuesTable::ToggleFocused() {
  Toggle(ListView_GetNextItem(table_, -1, LVNI_FOCUSED));
}

LRESULT CALLBACK ValuesTable::KeysProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR /*id*/, DWORD_PTR data) {
  auto* self = reinterpret_cast<ValuesTable*>(data);
  switch (message) {
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) {
        self->ToggleFocused();
        return 0;
      }
      break;
    case WM_CHAR:
      // Used up by the key: no beep, no search.
      if (wParam == L' ') return 0;
      break;
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(window, KeysProc, kKeysSubclass);
      break;
    default:
      break;
  }
  return ::DefSubclassProc(window, message, wParam, lParam);
}

void ValuesTable::RowsReset() {
  const int rows = presenter_ != nullptr ? presenter_->Rows() : 0;
  ListView_SetItemCountEx(table_, rows, LVSICF_NOSCROLL);
  // Space ticks the focused row: there is one from the start, as there is after a click.
  const int focused = ListView_GetNextItem(table_, -1, LVNI_FOCUSED);
  if (rows > 0 && (focused < 0 || focused >= rows)) {
    ListView_SetItemState(table_, 0, LVIS_FOCUSED, LVIS_FOCUSED);
  }
  ::InvalidateRect(table_, nullptr, FALSE);
}

void ValuesTable::ValuesChanged(int first, int last) {
  ListView_RedrawItems(table_, first, last);
}

LRESULT ValuesTable::Notified(const NMHDR& header) {
  if (header.hwndFrom != table_ || presenter_ == nullptr) return 0;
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
