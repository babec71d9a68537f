// The ServicePort bulk transfer (mode 1): the payload file in packets of one block each,
// then the end command, answered once the scanner has taken the whole payload. A scanner
// that refuses S-records in bulk leaves them to the transfer line by line (134), which
// takes over at the first line the scanner has not acknowledged whole.

#include "protocol/protocol_bytes.h"
#include "logging/process_logs.h"
#include "protocol/connection.h"
#include "protocol/link_framing.h"
#include "protocol/device_reset.h"
#include "update/device_updater.h"
#include "update/service_port_transfer.h"
#include "update/transfer_modes.h"
#include "update/update_outcomes.h"
#include "update/update_settings.h"

namespace zentup {

namespace {


// The refused block's lines are sent again one by one: the payload goes back to the
// start of the first line the scanner did not take whole, also when the refused block
// was its last.
Outcome handOverToLines(DeviceUpdater& updater, std::int64_t resumeAt) {
  std::istream& file = updater.payloadFile();
  file.clear();
  file.seekg(resumeAt);
  return {kCodeS37BulkUnsupported, "Issue updating S37 Bulk"};
}

Outcome endBulkTransfer(DeviceStream& stream) {
  static const Bytes end = ServicePortPacket({0x06, 0x00, 0x02});
  Bytes response;
  const Outcome exchanged = servicePortExchange(stream, end, fixedAnswerWaitMs(kInstallAnswerMs, stream.settings().timeScalePercent), response);
  if (!exchanged.succeeded()) return exchanged;
  if (response.front() != kAck) return {kCodeUpdateFailed, "Final record sent was not successful"};
  trafficLog().info("\nFile uploaded in its entirety");
  return {};
}

}  // namespace

Outcome servicePortBulkTransfer(DeviceUpdater& updater) {
  Connection connection(updater.device(), updater.streamSettings());
  DeviceStream& stream = connection.stream();
  const Outcome opened = openTransferStream(stream);
  if (!opened.succeeded()) return opened;
  RunCancel& cancel = updater.cancel();
  const BlockRun blocks = sendPayloadBlocks(updater, stream);
  if (cancel.phase() == RunPhase::Preparing) return blocks.outcome;  // cancelled before the first block
  if (blocks.cancelled) {
    servicePortHardReset(stream);
    return cancelledInTransfer();
  }
  if (blocks.refused && updater.updateType() == UpdateS37) return handOverToLines(updater, blocks.resumeAt);
  Outcome outcome = blocks.outcome;
  if (blocks.refused) {
    outcome = {kCodeMalformedData, kMalformedDataText};
  } else if (outcome.succeeded()) {
    // The end of the bulk transfer is the point of no return: it goes out, cancel or not;
    // after its answer a cancel sends nothing more.
    cancel.enter(RunPhase::Closing);
    announceInstalling();
    outcome = endBulkTransfer(stream);
    cancel.enter(RunPhase::Closed);
  }
  if (!cancel.sendsNothingMore()) servicePortHardReset(stream);
  return outcome;
}

}  // namespace zentup
