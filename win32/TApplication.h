#pragma once

// The application object: the message loop with the forms' keyboard rules, and the host
// of the error display, whose boxes open from this loop.

#include <functional>
#include <string>

#include "present/ErrorDisplay.h"
#include "win32/TaskPoster.h"
#include "win32/Windows.h"

class TApplication final : public telvaro::IBoxHost {
 public:
  explicit TApplication(HINSTANCE instance);
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  HINSTANCE Instance() const { return instance_; }
  telvaro::ErrorDisplay& Errors() { return errors_; }
  const std::string& Title() const { return errors_.Title(); }

  // Dispatches messages until the main window has closed; gives the exit code.
  int Run();
  // Waits for one message and dispatches it; false once the loop is to end (the quit
  // message is posted again for the loop outside).
  bool ProcessMessage();
  // Dispatches what is waiting, without waiting.
  void ProcessMessages();

  void Post(std::function<void()> task) override;
  void RunBox(const std::string& title, const std::string& text) override;

 private:
  void Dispatch(MSG& message);

  HINSTANCE instance_;
  TaskPoster posted_;
  telvaro::ErrorDisplay errors_;
};
