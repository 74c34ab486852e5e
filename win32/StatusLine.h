#pragma once

// The main window's status line. Strays of changing sizes change its text at every datagram,
// and each window call costs a round trip to the window system (under wine, to the wine
// server): a flood of them would spend the loop's time on the line and lose replies. So the
// line takes a text at most every kStillMs: a text that comes sooner is kept, and the latest
// one kept shows with the next text that may, or once no text has come for a while.

#include <string>

#include "win32/MessageWindow.h"

class StatusLine final {
 public:
  static constexpr ULONGLONG kStillMs = 50;

  explicit StatusLine(HWND edit);
  ~StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  void Show(const std::string& text);

 private:
  void Put(ULONGLONG now);

  HWND edit_;
  MessageWindow window_;
  std::string shown_;
  std::string latest_;
  ULONGLONG shownAt_ = 0;
  bool waiting_ = false;  // the timer that shows the latest text is armed
};
