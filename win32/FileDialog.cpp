#include "win32/FileDialog.h"

#include <commdlg.h>

#include <vector>

#include "core/Win32Text.h"

std::wstring FileTypesFilter(std::initializer_list<telvaro::TextId> types) {
  std::wstring filter;
  for (const telvaro::TextId id : types) {
    const std::wstring text = telvaro::Wide(telvaro::Text(id));
    const std::size_t open = text.rfind(L'(');
    const std::size_t close = text.find(L')', open == std::wstring::npos ? 0 : open);
    const bool patterned = open != std::wstring::npos && close != std::wstring::npos;
    filter += text;
    filter += L'\0';
    filter += patterned ? text.substr(open + 1, close - open - 1) : std::wstring(L"*");
    filter += L'\0';
  }
  return filter;
}

std::string WorkingFolder() {
  const DWORD length = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(length, L'\0');
  folder.resize(::GetCurrentDirectoryW(length, folder.data()));
  return telvaro::Utf8(folder);
}

std::string AskForFile(HWND owner, FileDialogKind kind, telvaro::TextId title,
                       const std::string& folder, const std::string& name,
                       std::initializer_list<telvaro::TextId> types) {
  // Room for the longest path Windows takes.
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring proposed = telvaro::Wide(name);
  proposed.copy(file.data(), file.size() - 1);
  const std::wstring filter = FileTypesFilter(types);
  const std::wstring caption = telvaro::Wide(telvaro::Text(title));
  const std::wstring start = telvaro::Wide(folder);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
  dialog.lpstrTitle = caption.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST |
                 OFN_NOCHANGEDIR | OFN_NODEREFERENCELINKS | OFN_DONTADDTORECENT;
  BOOL chosen = FALSE;
  if (kind == FileDialogKind::kOpen) {
    dialog.Flags |= OFN_FILEMUSTEXIST;
    chosen = ::GetOpenFileNameW(&dialog);
  } else {
    // Nothing is made to see whether it could be: the picture is written once, after.
    dialog.Flags |= OFN_OVERWRITEPROMPT | OFN_NOTESTFILECREATE;
    chosen = ::GetSaveFileNameW(&dialog);
  }
  if (!chosen) return {};
  return telvaro::Utf8(file.data());
}
