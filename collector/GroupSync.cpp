#include "collector/GroupSync.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

namespace telvaro::collector {

GroupSync::GroupSync(const std::string& folder)
    : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), thread_([this] { Loop(); }) {}

GroupSync::~GroupSync() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
  if (fd_ >= 0) {
    syncfs(fd_);
    close(fd_);
  }
}

void GroupSync::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    wake_.wait_for(lock, std::chrono::seconds(1));
    if (stop_ || fd_ < 0 || !dirty_.exchange(false, std::memory_order_relaxed)) continue;
    lock.unlock();
    syncfs(fd_);
    lock.lock();
  }
}

}  // namespace telvaro::collector
