/*
 * Scales a pause by a percentage, rounding down and capping at the int range.
 */
#include "core/time_scale.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zentup {

int scaledMilliseconds(int milliseconds, int timeScalePercent) {
  if (milliseconds <= 0) return 0;
  // For example, 1500 ms at 30 % gives 45000 / 100 = 450; the 64-bit product cannot overflow.
  const std::int64_t scaled = static_cast<std::int64_t>(milliseconds) * std::max(0, timeScalePercent) / 100;
  return static_cast<int>(std::min<std::int64_t>(scaled, std::numeric_limits<int>::max()));
}

}  // namespace zentup
