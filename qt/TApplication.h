#pragma once

#include <QString>
#include <exception>
#include <functional>

// The application's default error display: one message box at a time, with
// the application title as caption, the stop icon and one OK button. The box
// opens from the event loop, never inside the handler that failed, so timers
// and sockets go on while it is shown. An error raised while a box is open
// goes to the nested-error sink (the main window's status line) instead.
class TApplication {
 public:
  // The title also becomes the application name, and so the windows' class.
  explicit TApplication(QString title);
  ~TApplication();
  static TApplication* Instance();

  // File name without directory and everything from its first "."; the first
  // character kept, every later one lower case.
  static QString TitleFor(const QString& executablePath);
  // A "." is appended when the last character sorts after ".".
  static QString MessageText(const QString& message);

  const QString& Title() const { return title_; }
  void SetNestedErrorSink(std::function<void(const QString&)> sink);
  bool BoxOpen() const { return box_ != Box::kNone; }

  void ShowException(const std::exception& error);
  void ShowError(const QString& message);
  // Shows the box before returning, for the close path where no loop runs afterwards.
  // A box still queued gives way to it, its text going to the nested-error sink.
  void ShowErrorNow(const QString& message);

  // Runs a handler; any error it raises goes to the display.
  template <class F>
  void Guard(F&& handler) {
    try {
      handler();
    } catch (const std::exception& error) {
      ShowException(error);
    } catch (...) {
      ShowError(QStringLiteral("Unknown error"));
    }
  }

 private:
  void ExecBox(const QString& text);

  QString title_;
  unsigned serial_;
  std::function<void(const QString&)> nestedSink_;
  enum class Box { kNone, kQueued, kShowing };
  Box box_ = Box::kNone;
  unsigned queued_ = 0;  // which queued box may still open
  QString queuedText_;
};
