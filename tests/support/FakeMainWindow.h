#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "present/Program.h"

namespace telvaro::testing_support {

// The main window as the program drives it, remembered instead of shown.
class FakeMainWindow final : public IMainWindow {
 public:
  void ShowStatusText(const std::string& text) override {
    // A flood repeats one text a million times: kept once.
    if (statuses.empty() || statuses.back() != text) statuses.push_back(text);
  }
  void ShowRunningIndicator(bool visible) override { indicator = visible; }
  void EnableRun(bool enabled) override { runEnabled = enabled; }
  void EnableStop(bool enabled) override { stopEnabled = enabled; }

  std::string Status() const { return statuses.empty() ? "" : statuses.back(); }
  bool Saw(const std::string& text) const {
    return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
  }

  std::vector<std::string> statuses;
  bool indicator = false, runEnabled = true, stopEnabled = true;
};

}  // namespace telvaro::testing_support
