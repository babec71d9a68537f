#include "update/update_start.h"

#include "config/property_store.h"
#include "protocol/protocol_bytes.h"
#include "logging/process_logs.h"
#include "protocol/connection.h"
#include "protocol/link_framing.h"
#include "update/device_updater.h"
#include "update/pid_screening.h"
#include "update/update_outcomes.h"
#include "update/update_settings.h"
#include "protocol/usb_oem_commands.h"

namespace zentup {

namespace {


// The availability question is skipped for a passthrough update, for a profile that turns
// "TryOEMBulk" off, for a scanner whose own ServicePort was not found (the payload would
// have nowhere safe to go) and for a product listed as not supporting the alternative
// transfer.
bool asksForAlternativeTransfer(const DeviceUpdater& updater, const UsbIdentity& identity) {
  if (updater.passthrough() || !identity.tryOemBulk) return false;
  if (identity.portName.empty()) {
    trafficLog().info("No associated ServicePort found, alternate transfer not attempted");
    return false;
  }
  return !productScreenedFromAlternateTransfer(PidScreening::fromSettings(updater.store()),
                                               identity.productId);
}

void startUsbOem(DeviceUpdater& updater, DeviceStream& stream, int timeoutMs, UpdateStart& start) {
  const UsbIdentity* identity = updater.device().usbIdentity();
  const Bytes* begin = &usbOemBeginCommand();
  if (identity != nullptr && asksForAlternativeTransfer(updater, *identity)) {
    const Bytes available =
        usbOemCommand(usbOemAvailabilityQuestion(), stream, fixedAnswerWaitMs(kAvailabilityAnswerMs, stream.settings().timeScalePercent));
    if (usbOemAnswerFlag(available)) {
      begin = &usbOemAlternativeBeginCommand();
      start.mode = ModeUsbOemAlternative;
    }
  }
  // The begin command puts the scanner into update mode: a cancel that came before it ends
  // the run here, one that comes after it stops the transfer.
  if (!updater.cancel().beginTransfer()) {
    start.outcome = cancelledBeforeTransfer();
    return;
  }
  if (usbOemCommand(*begin, stream, timeoutMs).empty()) {
    start.outcome = {kCodeBeginOrResetFailed, "Failed to send USB-OEM begin update command"};
  }
}

void startServicePort(DeviceUpdater& updater, DeviceStream& stream, int timeoutMs, UpdateStart& start) {
  if (updater.passthrough()) {
    start.outcome = passthroughRefused();
    return;
  }
  start.mode = ModeServicePortBulk;
  trafficLog().info("Starting update...");
  if (updater.updateType() != UpdateSwu) return;
  start.mode = ModeServicePortPackage;
  if (!updater.cancel().beginTransfer()) {
    start.outcome = cancelledBeforeTransfer();
    return;
  }
  static const Bytes packageStart = ServicePortPacket({0x06, 0x10, 0x00, 0x00});
  Bytes response;
  start.outcome = servicePortExchange(stream, packageStart, timeoutMs, response);
  if (!response.empty() && response.front() != kAck) {
    start.outcome = {kCodeStartFailed, "Failed to start update"};
  }
}

}  // namespace

UpdateStart startUpdate(DeviceUpdater& updater) {
  UpdateStart start;
  if (updater.cancel().requested() && updater.cancel().phase() == RunPhase::Preparing) {
    start.outcome = cancelledBeforeTransfer();
    return start;
  }
  Connection connection(updater.device(), updater.streamSettings());
  DeviceStream& stream = connection.stream();
  trafficLog().info("Opening Flash Endpoint ...");
  const Outcome opened = stream.FlashEndpointOpen();
  if (!opened.succeeded()) {
    start.outcome = opened;
    return start;
  }
  const int timeoutMs = hdlTimeoutMs(updater.store());
  stream.Suspend(false);
  switch (updater.device().updateBeginning()) {
    case UpdateBeginning::BeginCommand: startUsbOem(updater, stream, timeoutMs, start); break;
    case UpdateBeginning::TransferChoice: startServicePort(updater, stream, timeoutMs, start); break;
    case UpdateBeginning::FirstRecord: break;
  }
  return start;
}

}  // namespace zentup
