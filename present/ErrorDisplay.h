#pragma once

// The application's default error display: one message box at a time, with the
// application title as caption, the stop icon and one OK button. The box opens from the
// event loop, never inside the handler that failed, so that timers and sockets go on
// while it is shown. An error raised while a box is open goes to the nested-error sink
// (the main window's status line) instead.

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace telvaro {

// What a front end does for the display: the two things that need its event loop.
class IBoxHost {
 public:
  virtual ~IBoxHost() = default;
  // Runs `task` from the event loop, after the current handler has returned.
  virtual void Post(std::function<void()> task) = 0;
  // Shows the error box modally; returns when the user has closed it.
  virtual void RunBox(const std::string& title, const std::string& text) = 0;
};

class ErrorDisplay {
 public:
  ErrorDisplay(std::string title, IBoxHost& host);
  ~ErrorDisplay();
  ErrorDisplay(const ErrorDisplay&) = delete;
  ErrorDisplay& operator=(const ErrorDisplay&) = delete;

  // The executable's file name without its folder and everything from its first "."; the
  // first character kept, every later one in lower case.
  static std::string TitleFor(const std::string& executablePath);
  // A "." is appended when the last character sorts after ".".
  static std::string MessageText(const std::string& message);
  // What an error says: a file error names its file, anything unknown says so.
  static std::string ErrorText(std::exception_ptr error);

  const std::string& Title() const { return title_; }
  void SetNestedErrorSink(std::function<void(const std::string&)> sink);
  bool BoxOpen() const;

  void Show(const std::string& message);
  void ShowException(std::exception_ptr error);
  // Shows the box before returning, for the close path where no loop runs afterwards.
  // A box still queued gives way to it, its text going to the nested-error sink.
  void ShowNow(const std::string& message);

  // Runs a handler; any error it raises goes to the display.
  template <class F>
  void Guard(F&& handler) {
    try {
      handler();
    } catch (...) {
      ShowException(std::current_exception());
    }
  }

 private:
  struct State;

  std::string title_;
  IBoxHost& host_;
  // Shared with the posted box, which must not open once the display has gone.
  std::shared_ptr<State> state_;
};

}  // namespace telvaro
