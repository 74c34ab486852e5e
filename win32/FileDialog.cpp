#include "win32/FileDialog.h"

#include <commdlg.h>

#include <thread>
#include <utility>

#include "core/Win32Text.h"
#include "win32/LateBound.h"

namespace {

struct Question {
  HWND owner;
  FileDialogKind kind;
  std::wstring caption, folder, name, filter;
};

std::string AskNow(const Question& question) {
  // Room for the longest path Windows takes.
  std::vector<wchar_t> file(32768, L'\0');
  question.name.copy(file.data(), file.size() - 1);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = question.owner;
  dialog.lpstrFilter = question.filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = question.folder.empty() ? nullptr : question.folder.c_str();
  dialog.lpstrTitle = question.caption.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST |
                 OFN_NOCHANGEDIR | OFN_NODEREFERENCELINKS | OFN_DONTADDTORECENT;
  using Dialog = BOOL WINAPI(OPENFILENAMEW*);
  static Dialog* const open = win32::LateBound<Dialog>(L"comdlg32.dll", "GetOpenFileNameW");
  static Dialog* const save = win32::LateBound<Dialog>(L"comdlg32.dll", "GetSaveFileNameW");
  Dialog* ask = open;
  if (question.kind == FileDialogKind::kOpen) {
    dialog.Flags |= OFN_FILEMUSTEXIST;
  } else {
    // Nothing is made to see whether it could be: the picture is written once, after.
    dialog.Flags |= OFN_OVERWRITEPROMPT | OFN_NOTESTFILECREATE;
    ask = save;
  }
  if (ask == nullptr || !ask(&dialog)) return {};
  return telvaro::Utf8(file.data());
}

}  // namespace

std::wstring FileTypesFilter(const std::vector<telvaro::TextId>& types) {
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

FileAsker::FileAsker(TaskPoster& poster) : way_(std::make_shared<Way>()) {
  way_->poster = &poster;
}

FileAsker::~FileAsker() {
  const std::lock_guard lock(way_->mutex);
  way_->poster = nullptr;
}

bool FileAsker::Ask(HWND owner, FileDialogKind kind, telvaro::TextId title,
                    const std::string& folder, const std::string& name,
                    const std::vector<telvaro::TextId>& types, Chosen chosen) {
  if (asking_) return false;
  Question question{owner,
                    kind,
                    telvaro::Wide(telvaro::Text(title)),
                    telvaro::Wide(folder),
                    telvaro::Wide(name),
                    FileTypesFilter(types)};
  // Not joined: at the program's end a dialog still open ends with the process.
  std::thread([this, way = way_, question = std::move(question), chosen = std::move(chosen)] {
    // The dialog's shell parts are COM's, in an apartment of this thread.
    const bool com = win32::EnterCom();
    std::string path = AskNow(question);
    if (com) win32::LeaveCom();
    const std::lock_guard lock(way->mutex);
    if (way->poster == nullptr) return;
    way->poster->Post([this, chosen, path = std::move(path)] {
      asking_ = false;
      chosen(path);
    });
  }).detach();
  asking_ = true;
  return true;
}
