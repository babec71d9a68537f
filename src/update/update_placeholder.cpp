/*
 * Every call to update returns 126 "Unknown update type" and runs no transfer.
 */
#include "update/device_updater.h"

namespace zentup {

Outcome DeviceUpdater::update() { return Outcome{126, "Unknown update type"}; }

}  // namespace zentup
