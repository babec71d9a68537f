#pragma once
// The start step of an update: opens the flash endpoint once, tells a USB-OEM or
// ServicePort scanner that an update begins and chooses the transfer mode. The stream is
// closed again before the transfer opens its own.

#include "core/outcome.h"
#include "update/transfer_modes.h"

namespace zentup {

class DeviceUpdater;

struct UpdateStart {
  Outcome outcome;         // success: the transfer may run
  int mode = ModeRecords;  // the transfer to run
};

// Every kind but ServicePort: mode 0. A USB-OEM scanner gets the normal begin command, or,
// when it is asked and confirms the alternative transfer, the alternative begin and mode 4;
// it is asked only when the run found the scanner's own ServicePort. An unanswered begin
// gives 128. A ServicePort scanner: mode 1, or mode 2 with the package
// start for a ".SWU" payload; a passthrough update, or a refused package start, gives 126.
UpdateStart startUpdate(DeviceUpdater& updater);

}  // namespace zentup
