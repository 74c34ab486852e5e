#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "present/ErrorDisplay.h"

namespace telvaro::testing_support {

// The error display's host run by hand: what is posted waits for Run; a box records its
// title and text and, while it is "open", runs whatever the test wants to happen meanwhile.
class FakeBoxHost final : public IBoxHost {
 public:
  void Post(std::function<void()> task) override { posted.push_back(std::move(task)); }
  void RunBox(const std::string& title, const std::string& text) override {
    boxes.push_back(title + ": " + text);
    if (whileOpen) whileOpen();
  }
  void Run() {
    while (!posted.empty()) {
      auto task = std::move(posted.front());
      posted.pop_front();
      task();
    }
  }

  std::deque<std::function<void()>> posted;
  std::vector<std::string> boxes;
  std::function<void()> whileOpen;
};

}  // namespace telvaro::testing_support
