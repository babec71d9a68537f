// The ServicePort transfer of S-records line by line, the fallback of the bulk transfer.
// Not available in this version: the update reports "Unknown update type".

#include "update/device_updater.h"
#include "update/transfer_modes.h"
#include "update/update_outcomes.h"

namespace zentup {

Outcome servicePortLineTransfer(DeviceUpdater& /*updater*/) { return unknownUpdateType(); }

}  // namespace zentup
