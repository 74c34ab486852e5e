#pragma once

// Tasks to run in the thread that made the poster, from its own loop, handed over from any
// thread as window messages of that thread: the application's posted tasks and the log
// loader's way back to the main thread. A task still waiting when the poster goes is
// dropped.

#include <deque>
#include <functional>
#include <mutex>

#include "win32/MessageWindow.h"

class TaskPoster {
 public:
  TaskPoster();
  TaskPoster(const TaskPoster&) = delete;
  TaskPoster& operator=(const TaskPoster&) = delete;

  // From any thread.
  void Post(std::function<void()> task);

 private:
  void RunWaiting();

  MessageWindow window_;
  std::mutex mutex_;
  std::deque<std::function<void()>> waiting_;
};
