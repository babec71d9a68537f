/*
 * Puts the console 40 right and 80 down in the parent's client area, with the same margins kept on
 * the far sides, and never lets a size go negative.
 */
#include "platform/console_embedding.h"

namespace zentup::platform {

namespace {
constexpr int kLeft = 40;
constexpr int kTop = 80;

// A 500-wide parent gives 500 - 80 = 420; a 60-wide one gives 0.
int lessOrZero(long extent, int margin) { return extent > margin ? static_cast<int>(extent - margin) : 0; }
}  // namespace

WindowPlacement embeddedConsolePlacement(const WindowRect& parent) {
  WindowPlacement placement;
  placement.x = kLeft;
  placement.y = kTop;
  placement.width = lessOrZero(parent.right - parent.left, 2 * kLeft);
  placement.height = lessOrZero(parent.bottom - parent.top, 2 * kTop);
  return placement;
}

}  // namespace zentup::platform
