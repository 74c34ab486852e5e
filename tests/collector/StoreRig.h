#pragma once

// A store on a temporary folder, driven as the collector's loop drives it, with its news
// gathered; and a "kill": the state folder copied as it is while the store runs, which is
// what a SIGKILL leaves on the disk (every write made, nothing closed or saved after).

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collector/Payload.h"
#include "collector/Store.h"
#include "core/DeviceKinds.h"
#include "tests/support/TempDir.h"

namespace telvaro::collector::testing_store {

inline ReadingTime TimeOf(int second) {
  return {{2026, 12, 17, 14, 35, second % 60}, 120, 540};
}

class StoreRig {
 public:
  explicit StoreRig(std::vector<std::string> modules = {"a", "b"},
                    std::uint64_t limitBytes = 100 << 20)
      : modules_(std::move(modules)), limit_(limitBytes) {}

  std::string StateFolder() const { return dir_.File("state"); }
  std::string LogFolder() const { return dir_.File("logs"); }

  // Opens the store on the state folder (or another) and starts it.
  Store& Open(const std::string& folder = {}) {
    store_ = std::make_unique<Store>(folder.empty() ? StateFolder() : folder, LogFolder(), modules_,
                                     limit_);
    startLines_ = store_->TakeStartLines();
    store_->Start();
    return *store_;
  }
  Store& Running() { return *store_; }
  void Stop() {
    store_->Stop();
    Gather();
    store_.reset();
  }

  // Takes `count` readings of `module` and waits until they are journalled; their seqs.
  std::vector<std::uint64_t> Take(std::size_t module, int count, int words = 3) {
    const std::size_t before = journalled_[module].size();
    for (int i = 0; i < count; ++i) {
      values_[0] = static_cast<std::int16_t>(taken_);
      store_->Take(module, TimeOf(taken_++),
                   {values_, words, words, {DeviceKinds[9].deviceCode, 100}, 1000},
                   LogFolder() + "/" + modules_[module] + "/2026-12-17 14-35-00.csv");
    }
    WaitFor([&] { return journalled_[module].size() >= before + static_cast<std::size_t>(count); });
    std::vector<std::uint64_t> seqs;
    for (std::size_t i = before; i < journalled_[module].size(); ++i) {
      seqs.push_back(journalled_[module][i].seq);
    }
    return seqs;
  }

  // Reads a reading back as delivery would; nullopt when the store found it failing.
  std::optional<std::string> ReadBack(std::size_t module, std::uint64_t seq,
                                      const Journal::Place& at) {
    const std::size_t before = readBack_.size();
    store_->Read(module, seq, at);
    WaitFor([&] { return readBack_.size() > before; });
    const StoreOutcome& got = readBack_.back();
    if (!got.good) return std::nullopt;
    return got.payload;
  }

  // Gathers news until `done` holds (a generous bound for a slow machine, never a timing).
  void WaitFor(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < limit) {
      pollfd wait{store_->Fd(), POLLIN, 0};
      ::poll(&wait, 1, 50);
      Gather();
    }
    ASSERT_TRUE(done()) << "the store never told";
  }
  void Gather() {
    std::vector<StoreOutcome> news;
    store_->Collect(news);
    for (StoreOutcome& n : news) {
      switch (n.kind) {
        case StoreOutcome::Kind::kJournalled:
          journalled_[n.module].push_back(n);
          break;
        case StoreOutcome::Kind::kReadBack:
          readBack_.push_back(n);
          break;
        case StoreOutcome::Kind::kDropped:
          dropped_.push_back(n);
          break;
        case StoreOutcome::Kind::kRetired:
          // With how many of its readings had been told by then.
          retired_.push_back({n.module, journalled_[n.module].size()});
          break;
        case StoreOutcome::Kind::kCaughtUp:
          // With how many readings of module 0 had been told by then.
          caughtUp_.push_back(journalled_[0].size());
          break;
        case StoreOutcome::Kind::kSay:
          said_.push_back(n.payload);
          break;
      }
    }
  }

  // The state folder as it stands now, copied into a folder of its own.
  std::string Killed() {
    const std::string copy = dir_.File("killed" + std::to_string(++kills_));
    std::filesystem::copy(StateFolder(), copy, std::filesystem::copy_options::recursive);
    return copy;
  }

  std::vector<std::string> modules_;
  std::uint64_t limit_;
  testing_support::TempDir dir_;
  std::unique_ptr<Store> store_;
  ValueArray values_{};
  int taken_ = 0, kills_ = 0;
  std::vector<std::string> startLines_, said_;
  std::map<std::size_t, std::vector<StoreOutcome>> journalled_;
  std::vector<StoreOutcome> readBack_, dropped_;
  std::vector<std::pair<std::size_t, std::size_t>> retired_;
  std::vector<std::size_t> caughtUp_;
};

}  // namespace telvaro::collector::testing_store
