#pragma once

#include <string>
#include <vector>

namespace telvaro::docs {

// A text the program can show, as far as its source tells: fixed pieces in
// order, with program data (a number, a file name) between or after them.
struct ShownText {
  std::vector<std::string> pieces;
  std::string where;  // "core/PollCycle.cpp:55"
  std::string name;   // a test-name form of where
};

// Every text that one source file hands to the status line, a reply error or
// the error box: literals passed to SetStatusText, Edit2->setText, ShowError,
// ShowErrorNow, ReplyOutcome::Error, QMessageBox's static functions, or an
// exception's constructor after throw. A k-named string constant given there counts as
// its literal (constants come from every scanned file). A text shown in the
// error box carries the "." the box adds after a last character beyond ".".
std::vector<ShownText> ScanSource(const std::string& path, const std::string& source,
                                  const std::vector<std::string>& constantSources = {});

// The program's own sources (core/, platform/, ui/ and the main routine) below root.
std::vector<ShownText> ScanProgram(const std::string& root);

// True when one line of the document holds the pieces in order.
bool Documents(const std::string& document, const ShownText& text);

}  // namespace telvaro::docs
