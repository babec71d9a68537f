#pragma once
// Developer switch "dev.time_scale_percent" (number, default 100): scales the fixed pauses
// and the fixed or floored time-outs of the program, so that tests of silence run fast.
// With the default every pause is exactly as written. Pauses that a setting of their own
// already chooses (the reader's "suspend_ms") are not scaled. The run reads the percentage
// from its properties and hands it to the steps that pause (a stream has it in its
// settings).

#include <chrono>

namespace zentup {

class PropertyStore;

// The percentage, read quietly; never below 0.
int timeScalePercent(PropertyStore& store);

// `milliseconds` scaled by the percentage (rounded down, never below 0).
int scaledMilliseconds(int milliseconds, int timeScalePercent);

inline std::chrono::milliseconds scaledPause(std::chrono::milliseconds pause, int timeScalePercent) {
  return std::chrono::milliseconds(scaledMilliseconds(static_cast<int>(pause.count()), timeScalePercent));
}

}  // namespace zentup
