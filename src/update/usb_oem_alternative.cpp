// The USB-OEM alternative transfer: raw blocks over the associated ServicePort, then the
// completion command on the flash endpoint.
// Not available in this version: the update reports "Unknown update type".

#include "update/device_updater.h"
#include "update/transfer_modes.h"
#include "update/update_outcomes.h"

namespace zentup {

Outcome usbOemAlternativeTransfer(DeviceUpdater& /*updater*/) { return unknownUpdateType(); }

}  // namespace zentup
