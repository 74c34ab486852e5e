#include <gtest/gtest.h>

#include "collector/QueueLimit.h"

namespace telvaro::collector {
namespace {

TEST(QueueLimit, SegmentsAreAnEighthOfTheLimitWithinTheirBounds) {
  EXPECT_EQ(QueueLimit::SegmentFor(1 << 20), 256u * 1024);
  EXPECT_EQ(QueueLimit::SegmentFor(16 << 20), 2u << 20);
  EXPECT_EQ(QueueLimit::SegmentFor(std::uint64_t{100} << 20), 4u << 20);
}

TEST(QueueLimit, TellsEachModuleOncePerPassingAndAgainOnlyWellBelowTheLimit) {
  QueueLimit limit(1000, 100);
  EXPECT_FALSE(limit.Over(1000));
  EXPECT_TRUE(limit.Over(1001));
  EXPECT_TRUE(limit.Dropping(0));
  EXPECT_FALSE(limit.Dropping(0));
  EXPECT_TRUE(limit.Dropping(1));
  limit.Relieve(901);  // no room for a segment more: still the same passing
  EXPECT_FALSE(limit.Dropping(0));
  limit.Relieve(900);
  EXPECT_TRUE(limit.Dropping(0));
  EXPECT_TRUE(limit.Dropping(1));
}

}  // namespace
}  // namespace telvaro::collector
