// The ticked words: at most eight, each keeping its colour.
#include <gtest/gtest.h>

#include "present/ValuesTicks.h"

namespace telvaro {
namespace {

TEST(Ticks, FirstWordByDefaultAtMostEightEachKeepingItsColour) {
  TickSet ticks;
  ticks.Reset(20);
  EXPECT_EQ(ticks.Ticks(), (std::vector<std::pair<int, int>>{{0, 0}}));
  for (int word = 1; word < 8; ++word) EXPECT_TRUE(ticks.Set(word, true)) << word;
  EXPECT_FALSE(ticks.Set(8, true)) << "a ninth tick";
  EXPECT_FALSE(ticks.Ticked(8));
  EXPECT_TRUE(ticks.Set(3, true)) << "ticking a ticked word again";

  EXPECT_TRUE(ticks.Set(2, false));
  EXPECT_EQ(ticks.SlotOf(5), 5) << "the others keep their colours";
  EXPECT_TRUE(ticks.Set(12, true));
  EXPECT_EQ(ticks.SlotOf(12), 2) << "the freed colour is taken";

  ticks.Limit(4);  // fewer words now
  EXPECT_EQ(ticks.Ticks(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {3, 3}}));
  ticks.Reset(0);
  EXPECT_TRUE(ticks.Ticks().empty());
  EXPECT_FALSE(ticks.Set(-1, true));
}

}  // namespace
}  // namespace telvaro
