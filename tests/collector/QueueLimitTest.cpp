#include <gtest/gtest.h>

#include <memory>

#include "collector/QueueLimit.h"
#include "tests/support/TempDir.h"

namespace telvaro::collector {
namespace {

using testing_support::TempDir;
using Modules = std::vector<std::size_t>;

// Two modules' journals with readings of 100 bytes a line.
class QueueLimitTest : public testing::Test {
 protected:
  QueueLimitTest() {
    for (const char* name : {"a", "b"}) {
      owned_.push_back(std::make_unique<Journal>(dir_.Path().string(), name, "boot"));
      journals_.push_back(owned_.back().get());
    }
  }

  Modules Add(std::size_t module, int count) {
    Modules began;
    for (int i = 0; i < count; ++i) {
      Journal& journal = *journals_[module];
      const std::uint64_t seq = journal.TakeSeq();
      std::string payload = "{\"seq\": " + std::to_string(seq) + ", \"values\": [";
      payload.resize(97, '0');
      EXPECT_EQ(journal.Append(seq, payload + "]}"), "");
      for (std::size_t m : limit_.Hold(journals_)) began.push_back(m);
    }
    return began;
  }

  std::uint64_t Oldest(std::size_t module) {
    journals_[module]->ResendAll();
    return journals_[module]->NextToSend()->seq;
  }

  TempDir dir_;
  std::vector<std::unique_ptr<Journal>> owned_;
  std::vector<Journal*> journals_;
  QueueLimit limit_{1000, 2};  // ten lines
};

TEST_F(QueueLimitTest, DropsTheOldestOnceThePassingBeginsAndCountsThem) {
  EXPECT_EQ(Add(0, 10), Modules{});
  EXPECT_EQ(Add(0, 5), Modules{0});  // told once, though five were dropped
  EXPECT_EQ(journals_[0]->Dropped(), 5u);
  EXPECT_EQ(journals_[0]->PendingCount(), 10u);
  EXPECT_EQ(Oldest(0), 6u);
}

TEST_F(QueueLimitTest, TakesFromTheModuleThatHoldsMost) {
  Add(0, 8);
  Add(1, 2);
  EXPECT_EQ(Add(1, 1), Modules{0});
  EXPECT_EQ(journals_[0]->Dropped(), 1u);
  EXPECT_EQ(journals_[1]->Dropped(), 0u);
  EXPECT_EQ(journals_[1]->PendingCount(), 3u);
}

TEST_F(QueueLimitTest, TellsTheNextPassingOnlyAfterDrainingBelowTheLimit) {
  Add(0, 11);
  EXPECT_EQ(Add(0, 1), Modules{});
  journals_[0]->Acknowledge(Oldest(0));
  limit_.Relieve(journals_);
  EXPECT_EQ(Add(0, 1), Modules{});  // back at the limit only: still the same passing
  journals_[0]->Acknowledge(Oldest(0));
  journals_[0]->Acknowledge(Oldest(0));
  limit_.Relieve(journals_);
  EXPECT_EQ(Add(0, 2), Modules{});
  EXPECT_EQ(Add(0, 1), Modules{0});
  EXPECT_EQ(journals_[0]->Dropped(), 3u);
}

}  // namespace
}  // namespace telvaro::collector
