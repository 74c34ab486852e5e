#pragma once

// Every second what was written to the journals goes to the disk together, off the loop: a
// power cut loses at most about the last second of them, and no reading waits for a disk.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace telvaro::collector {

class GroupSync {
 public:
  explicit GroupSync(const std::string& folder);
  // Syncs once more.
  ~GroupSync();
  GroupSync(const GroupSync&) = delete;
  GroupSync& operator=(const GroupSync&) = delete;

  // Something was written: the next round syncs.
  void Touch() { dirty_.store(true, std::memory_order_relaxed); }

 private:
  void Loop();

  int fd_;
  std::atomic<bool> dirty_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace telvaro::collector
