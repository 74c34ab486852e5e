#include "win32/TaskPoster.h"

namespace {

constexpr UINT kRunWaiting = WM_APP + 2;

}  // namespace

TaskPoster::TaskPoster() {
  window_.OnMessage = [this](UINT message, WPARAM, LPARAM) {
    if (message == kRunWaiting) RunWaiting();
  };
}

void TaskPoster::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(task));
  }
  // The message only wakes the thread: the tasks themselves stay here, so none is lost
  // with a message and none outlives the poster.
  ::PostMessageW(window_.Handle(), kRunWaiting, 0, 0);
}

void TaskPoster::RunWaiting() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) return;
      task = std::move(waiting_.front());
      waiting_.pop_front();
    }
    task();
  }
}
