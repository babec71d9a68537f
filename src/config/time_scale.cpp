/*
 * Reads the developer time-scale percentage quietly and raises negative values to zero.
 */
#include "config/time_scale.h"

#include <algorithm>

#include "config/property_store.h"

namespace zentup {

int timeScalePercent(PropertyStore& store) {
  return std::max(0, getNumberQuiet(store, "dev.time_scale_percent", 100));
}

}  // namespace zentup
