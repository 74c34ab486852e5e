#pragma once

// The system's dialogs for a file to open and a name to save under, with the titles and
// file types of the shown texts. Neither changes the working folder, which the CSV log is
// written into, nor follows a shortcut to its target, which could wait on a network drive;
// the chosen file itself is opened by the caller.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/Texts.h"
#include "win32/TaskPoster.h"
#include "win32/Windows.h"

enum class FileDialogKind { kOpen, kSave };

// Each dialog in a thread of its own: browsing a folder on a stalled network drive, say,
// can keep a file dialog waiting, and the thread that asks must go on polling. The answer
// comes back through the poster; a dialog still open when the asker goes answers nobody.
class FileAsker {
 public:
  using Chosen = std::function<void(const std::string& path)>;

  explicit FileAsker(TaskPoster& poster);
  ~FileAsker();
  FileAsker(const FileAsker&) = delete;
  FileAsker& operator=(const FileAsker&) = delete;

  // Opens the dialog over `owner` in `folder`, with `name` proposed; `chosen` hears the
  // path, empty when cancelled. One at a time: false, and nothing asked, while one is open.
  bool Ask(HWND owner, FileDialogKind kind, telvaro::TextId title, const std::string& folder,
           const std::string& name, const std::vector<telvaro::TextId>& types, Chosen chosen);
  bool Asking() const { return asking_; }

 private:
  struct Way {
    std::mutex mutex;
    TaskPoster* poster = nullptr;  // null once the asker is gone
  };
  std::shared_ptr<Way> way_;
  bool asking_ = false;
};

// The dialogs' list of types from texts such as "CSV ログ (*.csv)": each text, then the
// pattern in its last parentheses, each ended by a null character.
std::wstring FileTypesFilter(const std::vector<telvaro::TextId>& types);

// The working folder, as the CSV log's name is taken from it.
std::string WorkingFolder();
