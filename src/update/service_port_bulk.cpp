// The ServicePort bulk transfer: the payload file in packets of one block each.
// Not available in this version: the update reports "Unknown update type".

#include "update/device_updater.h"
#include "update/transfer_modes.h"
#include "update/update_outcomes.h"

namespace zentup {

Outcome servicePortBulkTransfer(DeviceUpdater& /*updater*/) { return unknownUpdateType(); }

}  // namespace zentup
