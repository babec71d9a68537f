#pragma once
// Where an embedded console window goes inside its parent's window: a pure rule, shared by the
// Windows embedding and its tests on every build.

namespace zentup::platform {

// A window's rectangle in screen coordinates (right and bottom exclusive).
struct WindowRect {
  long left = 0;
  long top = 0;
  long right = 0;
  long bottom = 0;
};

// Position (in the parent's client coordinates) and size of a window.
struct WindowPlacement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// x 40, y 80, the parent's width less 80 and its height less 160. A parent smaller than
// that gives a size of 0, never a negative one.
WindowPlacement embeddedConsolePlacement(const WindowRect& parent);

}  // namespace zentup::platform
