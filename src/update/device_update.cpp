// DeviceUpdater::update: the start step, then the transfer of the chosen mode.

#include "logging/process_logs.h"
#include "update/device_updater.h"
#include "update/transfer_modes.h"
#include "update/update_outcomes.h"
#include "update/update_start.h"

namespace zentup {

// Runs the transfer routine for the mode the start step chose; any other mode sends nothing and
// returns the unknown-update-type outcome.
Outcome runTransfer(DeviceUpdater& updater, int mode) {
  switch (mode) {
    case ModeRecords: return recordTransfer(updater);
    case ModeServicePortBulk: return servicePortBulkTransfer(updater);
    case ModeServicePortPackage: return servicePortPackageTransfer(updater);
    case ModeServicePortLines: return servicePortLineTransfer(updater);
    case ModeUsbOemAlternative: return usbOemAlternativeTransfer(updater);
    default: return unknownUpdateType();
  }
}

Outcome DeviceUpdater::refusalBeforeSending() const {
  if (updateType_ == UpdateUnknown) return unknownUpdateType();
  // The ServicePort carries a payload only to the scanner itself.
  if (passthrough_ && device_->updateBeginning() == UpdateBeginning::TransferChoice) return passthroughRefused();
  return {};
}

Outcome DeviceUpdater::update() {
  // Refusals are checked before the start step, so a refused update never talks to the device.
  if (const Outcome refusal = refusalBeforeSending(); !refusal.succeeded()) return refusal;
  const UpdateStart start = startUpdate(*this);
  // A failed start ends the update with its own outcome; no transfer runs.
  if (!start.outcome.succeeded()) return start.outcome;
  const Outcome outcome = runTransfer(*this, start.mode);
  // A bulk transfer the device refuses with the S37 code is retried once line by line; that
  // retry's outcome is returned as is, failure included.
  if (!outcome.succeeded() && outcome.code() == kCodeS37BulkUnsupported) {
    trafficLog().info("S37 bulk transfer not supported, attempting line by line update");
    return runTransfer(*this, ModeServicePortLines);
  }
  return outcome;
}

}  // namespace zentup
