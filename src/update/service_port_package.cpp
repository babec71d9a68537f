// The ServicePort transfer of a software update package (mode 2): the package in packets
// of one block each, the install command, and the status query until the scanner has
// installed it.

#include "config/property_store.h"
#include "protocol/protocol_bytes.h"
#include "logging/process_logs.h"
#include "protocol/connection.h"
#include "protocol/link_framing.h"
#include "protocol/device_reset.h"
#include "update/device_updater.h"
#include "update/service_port_transfer.h"
#include "update/status_query.h"
#include "update/transfer_modes.h"
#include "update/update_outcomes.h"
#include "update/update_settings.h"

namespace zentup {

namespace {


// The install command is the point of no return: it goes out, cancel or not; after its
// answer a cancel sends nothing more (no status query, no reset).
Outcome installPackage(DeviceStream& stream, int timeoutMs, RunCancel& cancel) {
  static const Bytes install = ServicePortPacket({0x06, 0x10, 0x01});
  Bytes response;
  cancel.enter(RunPhase::Closing);
  const Outcome exchanged = servicePortExchange(stream, install, timeoutMs, response);
  cancel.enter(RunPhase::Closed);
  if (!exchanged.succeeded()) return exchanged;
  if (response.front() != kAck)
    return {kCodeUpdateFailed, "Install firmware command failed, resetting"};
  trafficLog().info("\nFile uploaded in its entirety... querying device for update status");
  if (cancel.sendsNothingMore()) return {};
  return updateStatusQuery(stream);
}

Outcome sendPackage(DeviceUpdater& updater, DeviceStream& stream) {
  const BlockRun blocks = sendPayloadBlocks(updater, stream);
  if (blocks.cancelled) return cancelledInTransfer();
  if (!blocks.outcome.succeeded()) return blocks.outcome;
  if (blocks.refused) return {kCodeMalformedData, kMalformedDataText};
  announceInstalling();
  return installPackage(stream, hdlTimeoutMs(updater.store()), updater.cancel());
}

}  // namespace

Outcome servicePortPackageTransfer(DeviceUpdater& updater) {
  Connection connection(updater.device(), updater.streamSettings());
  DeviceStream& stream = connection.stream();
  const Outcome opened = openTransferStream(stream);
  if (!opened.succeeded()) return opened;
  const Outcome outcome = sendPackage(updater, stream);
  if (!updater.cancel().sendsNothingMore()) servicePortHardReset(stream);
  return outcome;
}

}  // namespace zentup
