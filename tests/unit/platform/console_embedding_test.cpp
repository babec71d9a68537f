/*
 * Tests where an embedded console window is placed inside its parent, given the parent's rectangle
 * on the screen.
 */
#include <gtest/gtest.h>

#include "platform/console_embedding.h"

namespace zentup::platform {
namespace {

TEST(ConsoleEmbedding, ConsoleSitsInsideTheParentWithItsMargins) {
  const WindowPlacement placement = embeddedConsolePlacement(WindowRect{100, 50, 1100, 850});
  // The parent is 1000 by 800. Keeping 40 free on the left and right and 80 at top and bottom
  // gives 920 by 640.
  EXPECT_EQ(placement.x, 40);
  EXPECT_EQ(placement.y, 80);
  EXPECT_EQ(placement.width, 920);
  EXPECT_EQ(placement.height, 640);
}

// Only the parent's size counts, not where it is on the screen.
TEST(ConsoleEmbedding, PositionIsInTheParentsCoordinates) {
  const WindowPlacement placement = embeddedConsolePlacement(WindowRect{-1500, -300, -500, 500});
  EXPECT_EQ(placement.x, 40);
  EXPECT_EQ(placement.y, 80);
  EXPECT_EQ(placement.width, 920);
  EXPECT_EQ(placement.height, 640);
}

TEST(ConsoleEmbedding, ParentSmallerThanTheMarginsGivesNoNegativeSize) {
  const WindowPlacement placement = embeddedConsolePlacement(WindowRect{0, 0, 60, 120});
  // 60 - 80 and 120 - 160 would be negative, so both are clamped to zero.
  EXPECT_EQ(placement.width, 0);
  EXPECT_EQ(placement.height, 0);
}

}  // namespace
}  // namespace zentup::platform
