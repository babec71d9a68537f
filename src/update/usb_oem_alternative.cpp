// The USB-OEM alternative transfer (mode 4): the payload file in raw blocks over the
// scanner's ServicePort, then the completion command on the USB-OEM flash endpoint, which
// the scanner answers once it has installed the firmware.

#include <memory>

#include "config/errors.h"
#include "config/lookups.h"
#include "config/property_store.h"
#include "devices/device_builder.h"
#include "logging/process_logs.h"
#include "protocol/connection.h"
#include "protocol/device_reset.h"
#include "update/device_updater.h"
#include "update/payload_reader.h"
#include "update/service_port_transfer.h"
#include "update/transfer_modes.h"
#include "update/update_outcomes.h"
#include "update/update_settings.h"
#include "protocol/usb_oem_commands.h"

namespace zentup {

namespace {

constexpr const char* kServicePortProfile = "ServicePort";

// The updater works on another device for as long as this lives.
class WorkingDevice {
 public:
  WorkingDevice(DeviceUpdater& updater, Device& device) : updater_(updater), previous_(updater.device()) {
    updater_.setDevice(device);
  }
  ~WorkingDevice() { updater_.setDevice(previous_); }
  WorkingDevice(const WorkingDevice&) = delete;
  WorkingDevice& operator=(const WorkingDevice&) = delete;

 private:
  DeviceUpdater& updater_;
  Device& previous_;
};

// The ServicePort device from the "ServicePort" profile, else the fixed one; on the port
// the run associated with the USB-OEM scanner (the start step offers this transfer only to
// a scanner with an associated port).
std::unique_ptr<Device> buildTransferDevice(DeviceUpdater& updater) {
  const PropertyStore& store = updater.store();
  const rapidjson::Value* object = findProfile(store, kServicePortProfile);
  const ProfileRef profile{object != nullptr ? kServicePortProfile : "", object};
  std::unique_ptr<Device> device;
  try {
    device = buildDevice(profile, updater.buildRequest(), store);
  } catch (const ConversionError&) {
    // A profile whose Usage is no number gives no device either.
  }
  if (!device) {
    trafficLog().info("ServicePort profile is missing, attempting connection anyways");
    device = buildDefaultServicePortDevice(store);
  }
  const UsbIdentity* identity = updater.device().usbIdentity();
  if (identity != nullptr && !identity->portName.empty()) {
    device->setPath(composePortPath(profile, identity->portName));
  }
  return device;
}

// The payload as it is, block after block, nothing awaited. A block that cannot be written
// whole, or a payload that cannot be read on to its loaded size, ends the transfer with the
// ServicePort reset.
Outcome sendRawPayload(DeviceUpdater& updater) {
  Connection connection(updater.device(), updater.streamSettings());
  DeviceStream& stream = connection.stream();
  const Outcome opened = openTransferStream(stream);
  if (!opened.succeeded()) {
    trafficLog().info(
        "Failed to open ServicePort endpoint. Is there a different program currently connected to it?");
    return opened;
  }
  PayloadReader payload(updater.payloadFile(), updater.payloadSize());
  trafficLog().info("Begin updating device ...");
  const std::size_t blockSize = servicePortBlockSize(updater.device());
  Bytes block;
  std::int64_t sent = 0;
  RunCancel& cancel = updater.cancel();
  while (payload.readRawBlock(block, blockSize)) {
    if (cancel.stopsTransfer()) {
      trafficLog().info("Cancelled: no more blocks are sent");
      servicePortHardReset(stream);
      return cancelledInTransfer();
    }
    if (stream.BytesWrite(block) < static_cast<int>(block.size())) {
      servicePortHardReset(stream);
      return {kCodeWriteFailed, kWriteFailedText};
    }
    sent += static_cast<std::int64_t>(block.size());
    updater.progress().show(sent, payload.size());
  }
  if (!payload.failed()) {
    // The completion that follows is the point of no return: it goes out, cancel or not.
    cancel.enter(RunPhase::Closing);
    return {};
  }
  const Outcome failure = payload.failure();
  servicePortHardReset(stream);
  return failure;
}

// Loads the payload's bytes again for the ServicePort device and streams them there.
Outcome sendOverServicePort(DeviceUpdater& updater, Device& servicePort) {
  const WorkingDevice working(updater, servicePort);
  if (updater.payloadImage() == nullptr || !updater.load(*updater.payloadImage()) || !updater.isPayloadFileOpen()) {
    return {kCodePayloadNotLoaded, kPayloadNotLoadedText};
  }
  return sendRawPayload(updater);
}

Outcome completeTransfer(DeviceUpdater& updater) {
  Connection connection(updater.device(), updater.streamSettings());
  DeviceStream& stream = connection.stream();
  const Outcome opened = openTransferStream(stream);
  if (!opened.succeeded()) return opened;
  trafficLog().info("Setting timeout for upgrade");
  announceInstalling();
  const Bytes answer =
      usbOemCommand(usbOemAlternativeCompleteCommand(), stream, fixedAnswerWaitMs(kInstallAnswerMs, stream.settings().timeScalePercent));
  RunCancel& cancel = updater.cancel();
  cancel.enter(RunPhase::Closed);
  Outcome outcome;
  if (answer.empty()) {
    outcome = {kCodeUpdateFailed, "Failed to send complete alternative update"};
  } else if (usbOemAnswerFlag(answer)) {
    outcome = {kCodeUpdateFailed, "Device reported update failure"};
  }
  if (!cancel.sendsNothingMore()) usbOemHardReset(stream);
  return outcome;
}

}  // namespace

Outcome usbOemAlternativeTransfer(DeviceUpdater& updater) {
  const std::unique_ptr<Device> servicePort = buildTransferDevice(updater);
  const Outcome sent = sendOverServicePort(updater, *servicePort);
  if (!sent.succeeded()) return sent;
  return completeTransfer(updater);
}

}  // namespace zentup
