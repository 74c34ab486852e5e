#pragma once

// A past run's log read beside the main thread, so that polling goes on while a long log
// loads. How the result reaches the main thread is the front end's: it gives a poster.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/LogReader.h"

namespace telvaro {

// Runs a task in the main thread, later: a queued call, a posted window message. Called
// from the reading thread; a task posted to a window that is gone may be dropped.
using PostToMain = std::function<void(std::function<void()> task)>;
// How a log is read: LoadLog, or a stand-in in tests.
using ReadLog = std::function<LogLoad(const std::string& path, const std::atomic<bool>* cancel)>;

class LogLoader {
 public:
  LogLoader(PostToMain post, ReadLog read);
  // Stops a load under way and waits for its thread; its result is never delivered.
  ~LogLoader();
  LogLoader(const LogLoader&) = delete;
  LogLoader& operator=(const LogLoader&) = delete;

  // Reads `path` aside and hands the result to `done` in the main thread. The path goes to
  // the reader as it is: whatever it names, only the reading thread opens it. False when a
  // load is under way already.
  bool Start(const std::string& path, std::function<void(LogLoad& load)> done);
  bool Loading() const { return thread_.joinable(); }

 private:
  struct Load {
    std::atomic<bool> cancel{false};
    bool abandoned = false;  // read and written in the main thread only
    LogLoad result;
  };
  void Finished(const std::shared_ptr<Load>& load, const std::function<void(LogLoad&)>& done);

  PostToMain post_;
  ReadLog read_;
  std::shared_ptr<Load> load_;
  std::thread thread_;
};

}  // namespace telvaro
