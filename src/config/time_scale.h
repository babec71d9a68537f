#pragma once
// Developer switch "dev.time_scale_percent" (number, default 100): scales the fixed pauses
// and the fixed or floored time-outs of the program, so that tests of silence run fast.
// The scaling itself is core/time_scale.h.

#include "core/time_scale.h"

namespace zentup {

class PropertyStore;

// The percentage, read quietly; never below 0.
int timeScalePercent(PropertyStore& store);

}  // namespace zentup
