#pragma once
// The device run: from the selected profile to the result of the query or the update.

#include "devices/device.h"

namespace zentup {

// Ends the run through exitWithCode and returns its value.
int runUpdate(DeviceHolder& holder);

}  // namespace zentup
