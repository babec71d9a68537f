/*
 * Runs the second half of an update. It transfers the payload, waits for the device to restart,
 * rebuilds a virtual port when the profile asks for it, queries the device again and compares the
 * new revision with the old one, ending through exitWithCode. preparePayload is shared by the real
 * transfer and the dry-run check, so both load and configure the updater the same way. After the
 * transfer, every ending checks the run's cancel, and if one was requested the run ends as
 * cancelled after transfer without sending anything more.
 */
#include "app/update_and_verify.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <thread>

#include "app/exit_path.h"
#include "app/options.h"
#include "app/payload_checks.h"
#include "app/run_control.h"
#include "app/run_facts.h"
#include "app/run_update.h"
#include "config/errors.h"
#include "config/property_store.h"
#include "config/time_scale.h"
#include "devices/device_builder.h"
#include "ihs/ihs.h"
#include "logging/process_logs.h"
#include "protocol/connection.h"
#include "update/device_updater.h"
#include "update/update_outcomes.h"
#include "protocol/stream_settings_reading.h"

namespace zentup {

// Adds the reconnect delay to the device's restart time, in milliseconds, capped at one day. For
// example, 5 s plus 20 s gives 25000. The 64-bit arithmetic keeps a large delay from overflowing
// before the cap.
int restartWaitMs(const Device& device, int reconnectDelaySeconds) {
  constexpr std::int64_t kOneDayMs = 24LL * 60 * 60 * 1000;
  const std::int64_t waitMs = (static_cast<std::int64_t>(reconnectDelaySeconds) + device.restartSeconds()) * 1000;
  return static_cast<int>(std::min(waitMs, kOneDayMs));
}

// The wait is scaled by the property store's time-scale percentage before the sleep.
void waitForDevice(const Device& device, int reconnectDelaySeconds) {
  // A cancel after the transfer ends the wait at once.
  runControl().cancel.sleepFor(std::chrono::milliseconds(
      scaledMilliseconds(restartWaitMs(device, reconnectDelaySeconds), timeScalePercent(propertyStore()))));
}

Bytes enableCommand(Device& device) {
  const std::unique_ptr<Link> link = makeLink(device);
  // Without a link for the device, the enable command falls back to the single byte 0x45.
  return link ? link->enableCommand() : Bytes{0x45};
}

bool enableDevice(Device& device) {
  StreamSettings settings = readStreamSettings(propertyStore());
  // The connection uses the same cancel and claims as the queries.
  settings.cancel = &runControl().cancel;
  settings.claim = &runControl().claims;
  Connection connection(device, settings);
  DeviceStream& stream = connection.stream();
  // A non-empty message means the endpoint did not open. Both error lines are logged and nothing
  // is sent.
  const std::string message = stream.ScannerEndpointOpen();
  if (!message.empty()) {
    trafficLog().error(message);
    trafficLog().error("Failed to enable device.");
    return false;
  }
  stream.BytesWrite(connection.link()->enableCommand());
  // After a short scaled pause, the answer is awaited for up to a scaled 5 s. It is read but does
  // not decide the result: a sent command counts as enabled.
  std::this_thread::sleep_for(std::chrono::milliseconds(scaledMilliseconds(10, stream.settings().timeScalePercent)));
  Bytes answer;
  stream.BytesRead(scaledMilliseconds(5000, stream.settings().timeScalePercent), answer);
  return true;
}

std::string updateReport(const IdentityChange& revision, const IdentityChange& applicationId,
                         const IdentityChange& thirdId) {
  // After the success marker, each of the three changes adds a line such as "R: 0011 ===> 0012".
  std::string report = " (Success)\n";
  for (const IdentityChange* change : {&revision, &applicationId, &thirdId}) {
    report += change->label + ": " + change->before + " ===> " + change->after + "\n";
  }
  return report;
}

namespace {

// Loads the payload into the updater and configures it for the run; the digest of the bytes
// loaded goes to the run history.
Outcome preparePayload(DeviceUpdater& updater, const RunValues& values, const Options& opts) {
  trafficLog().info("Loading Firmware");
  // The updater gets the same cancel and claims as the queries.
  updater.setRunGuards(&runControl().cancel, &runControl().claims);
  // The alternative transfer builds the ServicePort device with the run's port and model.
  updater.setBuildRequest(BuildRequest{opts.serialPortName, opts.modelSelector, opts.modelByName});
  if (!updater.load(values.payload)) return Outcome(kCodePayloadNotLoaded, kPayloadNotLoadedText);
  trafficLog().info("File loaded");
  // The profile's WRDelay, default 0, sets the updater's delay between records.
  updater.setRecordDelayMs(profileNumber(values.profile, "WRDelay", 0));
  updater.setPassthrough(!values.applicationId.empty());
  return {};
}

// The transfer itself: load, configure and run the updater, which lives until it is done.
Outcome transferPayload(Device& device, const RunValues& values, const Options& opts) {
  DeviceUpdater updater(device, propertyStore());
  if (const Outcome prepared = preparePayload(updater, values, opts); !prepared.succeeded()) return prepared;
  // What the transfer does must be on the record: no update starts without its traffic log.
  // One that fails while the transfer runs does not stop it.
  if (const std::string reason = trafficLog().unwritableReason(); !reason.empty()) {
    return Outcome(kCodeLogNotOpened, "Cannot write the traffic log: " + reason);
  }
  // The updater lives only for this call, so it is gone before the wait and the query after the
  // update.
  return updater.update();
}

// A run cancelled after its transfer: nothing more is sent, the device is not asked again.
int endCancelledAfterTransfer(DeviceHolder& holder) {
  runControl().noteCancel();
  return exitWithCode(holder, kCodeCancelled, kCancelledAfterTransferText);
}

}  // namespace

Outcome checkPayloadWithoutSending(Device& device, const RunValues& values) {
  DeviceUpdater updater(device, propertyStore());
  if (const Outcome prepared = preparePayload(updater, values, options()); !prepared.succeeded()) return prepared;
  // Only the refusals the updater can give before sending are asked for.
  if (const Outcome refusal = updater.refusalBeforeSending(); !refusal.succeeded()) return refusal;
  trafficLog().info("Dry run: the update stops before the flash endpoint is opened");
  return {};
}

int updateAndVerify(DeviceHolder& holder, const RunValues& values) {
  Options& opts = options();
  RunCancel& cancel = runControl().cancel;
  if (const Outcome outcome = transferPayload(*holder, values, opts); !outcome.succeeded()) {
    // A failed transfer still logs a requested cancel, but it ends with the transfer's own code
    // and message.
    runControl().noteCancel();
    return exitWithCode(holder, outcome.code(), outcome.message());
  }
  // The cancel is moved to its Closed phase before it is checked again.
  cancel.enter(RunPhase::Closed);
  if (cancel.requested()) return endCancelledAfterTransfer(holder);

  trafficLog().line(LevelEcho) << "Waiting for the device to come back online.";
  // A cancel during the wait cuts it short and is caught on the next line.
  waitForDevice(*holder, opts.reconnectDelay);
  if (cancel.requested()) return endCancelledAfterTransfer(holder);
  trafficLog().line(LevelEcho) << "Proceeding ...";

  // An ending baud is set only when one was given (non-zero) and the device accepts it.
  if (holder->takesEndingBaud() && opts.endBaud != 0) {
    trafficLog().info("Setting ending baud to: " + std::to_string(opts.endBaud));
    holder->setBaudRate(opts.endBaud);
  }
  // A virtual port's name may change when the scanner restarts.
  if (holder->isVirtualPort() && profileNumber(values.profile, "UseVirtualPort", -1) > 0) {
    // The old device is released before the new one is built.
    holder.reset();
    holder = buildDevice(values.profile, BuildRequest{opts.serialPortName, opts.modelSelector, opts.modelByName},
                         propertyStore());
    // A rebuild that finds nothing ends as no device, with an empty holder.
    if (!holder) return exitWithCode(holder, kCodeNoDevice, summaryLogHint());
    // The rebuilt device is reached the way the first one was.
    applySerialOverrides(*holder, opts);
  }

  const QuerySettings settings = querySettings(opts, propertyStore());
  std::optional<IHS> ihs;
  ihs.emplace(*holder, settings, propertyStore());
  // Every ending from here drops the query object first and becomes a cancelled-after-transfer
  // ending when a cancel was requested.
  const auto end = [&](int code, const std::string& message, int adviceKind = AdviceNone) {
    ihs.reset();
    if (cancel.requested()) return endCancelledAfterTransfer(holder);
    return exitWithCode(holder, code, message, adviceKind);
  };
  Outcome queried;
  try {
    queried = queryDevice(*ihs);
  } catch (const ConversionError& error) {
    return end(kCodeConfigurationUnreadable, configurationFault(error));
  }
  // The identity after the update is recorded only for a successful query, before any cancel or
  // failure ends the run.
  if (queried.succeeded()) runFacts().after = deviceIdentity(ihs->data());
  if (cancel.requested()) return end(kCodeCancelled, kCancelledAfterTransferText);
  // A busy device keeps its own code. Any other failure ends as a failed after-update query, with
  // its advice.
  if (queried.code() == kCodeDeviceBusy) return end(kCodeDeviceBusy, queried.message());
  if (!queried.succeeded()) return end(kCodeQueryAfterFailed, queried.message() + summaryLogHint(), AdviceQueryAfterUpdate);
  // A scanner that vanished and another one that answers in its place is no success.
  const std::string serialNumberAfter = ihs->FieldGet("S");
  // Only two known serial numbers that differ fail the run. An empty serial number on either side
  // skips the check.
  if (!values.serialNumberBefore.empty() && !serialNumberAfter.empty() && serialNumberAfter != values.serialNumberBefore) {
    return end(kCodeWrongDeviceAfterUpdate,
               "The device that answered after the restart is not the device that was updated (serial number " +
                   values.serialNumberBefore + " before, " + serialNumberAfter + " after).");
  }
  // The model is checked against the selector again, as in the first half.
  if (!holder->topModelNumber().empty() &&
      !modelMatchesSelector(*holder, values.modelNumber, opts.modelSelector)) {
    return end(kCodeRevisionHigher, " (Model numbers don't match)");
  }
  const IdentityChange revision{values.revisionLabel, values.revisionBefore, ihs->FieldGet("R")};
  const IdentityChange applicationId{values.applicationIdLabel, values.applicationIdBefore, ihs->FieldGet("A")};
  IdentityChange thirdId{values.thirdIdLabel, values.thirdIdBefore, ihs->FieldGet("C")};
  queryAttachedDevices(*holder, ihs->FieldGet("h"), settings);
  // Same rule as before the update: a missing third ID becomes unknown, while a missing revision
  // or application ID ends the run.
  if (thirdId.after.empty()) thirdId.after = "unknown";
  if (revision.after.empty()) return end(kCodeNoRevision, "Failed to parse Firmware Revision from IHS after updating.");
  if (applicationId.after.empty()) return end(kCodeNoApplicationId, "Failed to parse Application ROM File ID from IHS after updating.");
  // The comparison's result becomes the run's exit code, so an unchanged or lower revision ends
  // with that result. Only kCodeFailure ends with the message "Unknown".
  const int result = compareFirmwareRevisions(revision.after, revision.before);
  // The query object is dropped before enableDevice opens its own connection.
  ihs.reset();

  // A requested cancel skips enabling, and the run still ends through end().
  if (opts.leaveEnabled && !cancel.requested()) {
    trafficLog().line(LevelPlain) << timeStamp() << "Enabling device.";
    if (!enableDevice(*holder)) return end(kCodeEnableFailed, "Failed to enable device");
  }
  if (result == kCodeFailure) return end(kCodeFailure, "Unknown");
  return end(result, updateReport(revision, applicationId, thirdId));
}

}  // namespace zentup
