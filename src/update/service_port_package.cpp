// The ServicePort transfer of a software update package: its blocks, the install command
// and the status query.
// Not available in this version: the update reports "Unknown update type".

#include "update/device_updater.h"
#include "update/transfer_modes.h"
#include "update/update_outcomes.h"

namespace zentup {

Outcome servicePortPackageTransfer(DeviceUpdater& /*updater*/) { return unknownUpdateType(); }

}  // namespace zentup
