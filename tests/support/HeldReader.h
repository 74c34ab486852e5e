#pragma once

// A log reader that holds on until released (or cancelled): a load as slow as a long log's.
// It reads the file it is asked for, or, when made with a text, that text.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/LogReader.h"
#include "present/ValuesLoader.h"

namespace telvaro::testing_support {

// A log of `lines` lines a second apart from 2004-01-02 10:00:00, each of `words` words
// counting up from 100 times its line, as a slow load reads it.
inline std::string CountingLog(int lines, int words) {
  std::string log;
  for (int line = 0; line < lines; ++line) {
    // Appended piece by piece: GCC 12 warns falsely of a literal + std::to_string.
    log += "2004-01-02,10:00:";
    if (line < 10) log += '0';
    log += std::to_string(line);
    for (int word = 0; word < words; ++word) {
      log += ',';
      log += std::to_string(line * 100 + word);
    }
    log += "\r\n";
  }
  return log;
}

class HeldReader {
 public:
  HeldReader() = default;
  explicit HeldReader(std::string text) : text_(std::move(text)) {}

  ReadLog Read() {
    return [this](const std::string& path, const std::atomic<bool>* cancel) {
      std::unique_lock lock(mutex_);
      paths_.push_back(path);
      // Cancelling sets a flag and notifies no one: looked at often.
      for (int i = 0; i < 3000 && !release_ && !(cancel && *cancel); ++i) {
        released_.wait_for(lock, std::chrono::milliseconds(10));
      }
      if (cancel && *cancel) {
        LogLoad cancelled;
        cancelled.fault = LogFault::kCancelled;
        return cancelled;
      }
      return text_ ? ParseLog(*text_) : LoadLog(path, cancel);
    };
  }
  void Release() {
    std::lock_guard lock(mutex_);
    release_ = true;
    released_.notify_all();
  }
  // The paths of the loads that came to it.
  std::vector<std::string> Paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }
  // True once a load has come to it (5 s at most).
  bool Reached() {
    for (int i = 0; i < 500 && Paths().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !Paths().empty();
  }

 private:
  std::optional<std::string> text_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  std::vector<std::string> paths_;
};

}  // namespace telvaro::testing_support
