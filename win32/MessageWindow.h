#pragma once

// A message-only window of the main thread, for a stand-in that waits for the system by
// window messages (timers, socket notifications). Its messages go to `OnMessage`.

#include <functional>

#include "win32/Windows.h"

class MessageWindow {
 public:
  MessageWindow();
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  HWND Handle() const { return window_; }

  std::function<void(UINT message, WPARAM wParam, LPARAM lParam)> OnMessage;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
};
