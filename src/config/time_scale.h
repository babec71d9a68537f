#pragma once
// Developer switch "dev.time_scale_percent" (number, default 100): scales the fixed pauses
// and the fixed or floored time-outs of the program, so that tests of silence run fast.
// With the default every pause is exactly as written. Pauses that a setting of their own
// already chooses (the reader's "suspend_ms") are not scaled.

#include <chrono>

namespace zentup {

// The percentage, read quietly from the process-wide properties; never below 0.
int timeScalePercent();

// `milliseconds` scaled by the percentage (rounded down, never below 0).
int scaledMilliseconds(int milliseconds);

inline std::chrono::milliseconds scaledPause(std::chrono::milliseconds pause) {
  return std::chrono::milliseconds(scaledMilliseconds(static_cast<int>(pause.count())));
}

}  // namespace zentup
