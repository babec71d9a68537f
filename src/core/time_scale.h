#pragma once
// The developer time scale applied to a pause or a time-out: with 100 % every pause is exactly
// as written, lower percentages make the silences of tests cheap. The run reads the
// percentage from its properties ("dev.time_scale_percent", config/time_scale.h) and hands it
// to the steps that pause (a stream has it in its settings).

#include <chrono>

namespace zentup {

// `milliseconds` scaled by the percentage (rounded down, never below 0).
int scaledMilliseconds(int milliseconds, int timeScalePercent);

inline std::chrono::milliseconds scaledPause(std::chrono::milliseconds pause, int timeScalePercent) {
  return std::chrono::milliseconds(scaledMilliseconds(static_cast<int>(pause.count()), timeScalePercent));
}

}  // namespace zentup
