#pragma once

// The system's dialogs for a file to open and a name to save under, with the titles and
// file types of the shown texts. Neither changes the working folder, which the CSV log is
// written into, nor follows a shortcut to its target, which could wait on a network drive;
// the chosen file itself is opened by the caller.

#include <initializer_list>
#include <string>

#include "present/Texts.h"
#include "win32/Windows.h"

enum class FileDialogKind { kOpen, kSave };

// The chosen path, or empty when the dialog was cancelled. It opens in `folder`, with
// `name` proposed.
std::string AskForFile(HWND owner, FileDialogKind kind, telvaro::TextId title,
                       const std::string& folder, const std::string& name,
                       std::initializer_list<telvaro::TextId> types);

// The dialogs' list of types from texts such as "CSV ログ (*.csv)": each text, then the
// pattern in its last parentheses, each ended by a null character.
std::wstring FileTypesFilter(std::initializer_list<telvaro::TextId> types);

// The working folder, as the CSV log's name is taken from it.
std::string WorkingFolder();
