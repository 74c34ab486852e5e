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
    if (effects) effects->push_back("status:" + text);
    // A flood repeats one text a million times: kept once.
    if (!statuses.empty() && statuses.back() == text) return;
    if (statuses.size() == keep) statuses.erase(statuses.begin());
    statuses.push_back(text);
  }
  void ShowRunningIndicator(bool visible) override {
    if (effects) effects->push_back(visible ? "indicator:on" : "indicator:off");
    indicator = visible;
  }
  void EnableRun(bool enabled) override {
    if (effects) effects->push_back(enabled ? "run:on" : "run:off");
    runEnabled = enabled;
  }
  void EnableStop(bool enabled) override {
    if (effects) effects->push_back(enabled ? "stop:on" : "stop:off");
    stopEnabled = enabled;
  }

  std::string Status() const { return statuses.empty() ? "" : statuses.back(); }
  bool Saw(const std::string& text) const {
    return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
  }

  std::vector<std::string> statuses;
  std::size_t keep = static_cast<std::size_t>(-1);  // the newest texts kept; a bench keeps one
  bool indicator = false, runEnabled = true, stopEnabled = true;
  // Every call in order, when set: where the order of what the user sees is the point.
  std::vector<std::string>* effects = nullptr;
};

}  // namespace telvaro::testing_support
