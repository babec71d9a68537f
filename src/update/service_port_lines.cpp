// The ServicePort transfer of S-records line by line (mode 3), the fallback of the bulk
// transfer: the payload file from where the previous transfer left it, one packet per line.

#include <string>

#include "config/property_store.h"
#include "protocol/protocol_bytes.h"
#include "logging/process_logs.h"
#include "protocol/connection.h"
#include "protocol/link_framing.h"
#include "protocol/device_reset.h"
#include "update/device_updater.h"
#include "update/payload_reader.h"
#include "update/service_port_transfer.h"
#include "update/status_query.h"
#include "update/transfer_modes.h"
#include "update/update_outcomes.h"
#include "update/update_settings.h"

namespace zentup {

namespace {


// Each line without its line feed (a carriage return before it stays); the last one gets
// the long wait of the installation. A payload that cannot be read on to its loaded size,
// or a line longer than any valid one, ends the transfer without the status query.
Outcome sendLines(DeviceUpdater& updater, DeviceStream& stream) {
  RunCancel& cancel = updater.cancel();
  if (!cancel.beginTransfer()) return cancelledBeforeTransfer();
  int timeoutMs = hdlTimeoutMs(updater.store());
  trafficLog().info("Begin updating device ...");
  PayloadReader payload(updater.payloadFile(), updater.payloadSize());
  PacketBuffer packet({0x06, 0x00, 0x00});
  const std::size_t longest = longestPayloadLine(updater.updateType());
  std::string line;
  Bytes response;
  while (payload.readLine(line, longest)) {
    if (cancel.stopsTransfer()) {
      trafficLog().info("Cancelled: no more lines are sent");
      return cancelledInTransfer();
    }
    if (payload.atEnd()) {
      trafficLog().info("Setting timeout for final record");
      timeoutMs = fixedAnswerWaitMs(kInstallAnswerMs, stream.settings().timeScalePercent);
    }
    packet.assign(line.data(), line.size());
    const Outcome exchanged = servicePortExchange(stream, packet.packet(), timeoutMs, response);
    if (!exchanged.succeeded()) return exchanged;
    if (response.front() != kAck) return {kCodeMalformedData, kMalformedDataText};
    updater.progress().show(payload.position(), payload.size());
  }
  if (payload.failed()) return payload.failure();
  // The reset after the last line is the point of no return: it goes out, cancel or not.
  cancel.enter(RunPhase::Closing);
  if (updater.updateType() == UpdateSwu) return updateStatusQuery(stream);
  return {};
}

}  // namespace

Outcome servicePortLineTransfer(DeviceUpdater& updater) {
  Connection connection(updater.device(), updater.streamSettings());
  DeviceStream& stream = connection.stream();
  const Outcome opened = openTransferStream(stream);
  if (!opened.succeeded()) return opened;
  const Outcome outcome = sendLines(updater, stream);
  RunCancel& cancel = updater.cancel();
  if (cancel.phase() == RunPhase::Preparing) return outcome;  // cancelled before the first line
  servicePortHardReset(stream);
  if (cancel.phase() == RunPhase::Closing) cancel.enter(RunPhase::Closed);
  return outcome;
}

}  // namespace zentup
