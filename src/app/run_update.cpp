/*
 * Drives one device run from the selected profile to its exit status. DeviceRun builds the device,
 * reads and checks the payload, queries the device and checks the model, SoftwareID, identity and
 * pairing. It then hands its RunValues to updateAndVerify, or ends a reset-only, query-only or dry
 * run itself. Each step returns a StepEnd, and the first step that holds a value ends the run.
 * Every ending goes through end(), which drops the IHS object before exitWithCode and turns the
 * ending into a cancel when one was requested. The free helpers (serial overrides, query settings,
 * the query with one retry, attached-device queries and the configuration fault text) are also
 * used by the update's second half.
 */
#include "app/run_update.h"

#include <cstdio>
#include <optional>

#include "app/exit_path.h"
#include "app/options.h"
#include "app/payload_checks.h"
#include "app/run_control.h"
#include "app/run_end.h"
#include "app/run_facts.h"
#include "app/run_values.h"
#include "app/update_and_verify.h"
#include "config/config_folder.h"
#include "config/errors.h"
#include "config/lookups.h"
#include "config/payload_keys.h"
#include "config/property_store.h"
#include "config/software_id_map.h"
#include "devices/device_builder.h"
#include "ihs/identity.h"
#include "logging/process_logs.h"
#include "update/payload_format.h"

namespace zentup {

namespace {

// An attached device is addressed by one digit in its requests.
constexpr int kMaxAttachedDevices = 9;

}  // namespace

// Passes stop bits, parity, start baud, data bits and block check to the device as one
// LineOverrides.
void applySerialOverrides(Device& device, const Options& options) {
  device.applyLineOverrides(
      LineOverrides{options.stopBits, options.parity, options.startBaud, options.dataBits, options.useBlockCheck});
}

// The queries share the process's cancel and device claims, so a cancel or claim seen by a query
// belongs to the run. JsonReport defaults to true.
QuerySettings querySettings(const Options& options, PropertyStore& store) {
  RunControl& control = runControl();
  return QuerySettings{ModelSelection{options.modelSelector, options.modelByName}, &softwareIdMap(),
                       options.publishWmi, getBoolQuiet(store, "JsonReport", true), &control.cancel, &control.claims};
}

Outcome queryDevice(IHS& ihs) {
  // A device without the version query gets the IHS query, with no retry.
  if (!ihs.device().answersVersionQuery()) return ihs.IHSQuery();
  Outcome outcome = ihs.VersionQuery();
  // A not-ready (SYN) answer is retried exactly once, and a second not-ready outcome is returned
  // as it is.
  if (outcome.isNotReady()) {
    trafficLog() << timeStamp() << "SYN Character received. Attempting query once more";
    trafficLog().endLine();
    outcome = ihs.VersionQuery();
  }
  return outcome;
}

void queryAttachedDevices(Device& device, const std::string& attachedCount, const QuerySettings& settings) {
  // Nothing to do when the device can't have attached devices or the Information had no "h" field.
  if (!device.mayHaveAttachedDevices() || attachedCount.empty()) return;
  int count = 0;
  try {
    count = toNumber(attachedCount);
  } catch (const ConversionError&) {
    return;
  }
  if (count == 0) return;
  // For example, "12" is noted on the traffic log and lowered to 9.
  if (count > kMaxAttachedDevices) {
    trafficLog().info("Device reports " + attachedCount + " attached devices; only the first " +
                      std::to_string(kMaxAttachedDevices) + " can be addressed and are queried");
    count = kMaxAttachedDevices;
  }
  IHS attached(device, settings, propertyStore());
  // Each attached device's query writes its own lines; one that fails does not end the run.
  (void)attached.AttachedIHSQuery(count);
}

std::string configurationFault(const ConversionError& error) {
  // kStrIsEmpty as the error text marks a model name that begins with a blank. Any other
  // ConversionError is reported as a SoftwareID of modswid.json.
  if (std::string(error.what()) == kStrIsEmpty) {
    return "The model name \"" + error.text() + "\" in " + configFilePath(ConfigFileId::Properties) +
           " begins with a blank (" + kStrIsEmpty + ")";
  }
  return "The SoftwareID \"" + error.text() + "\" in " + configFilePath(ConfigFileId::ModSwid) + " is " +
         error.what();
}

namespace {

std::string hex4(unsigned value) {
  char text[8];
  // Masks the value to 16 bits and pads it to four lowercase hex digits, so 0x1A gives "001a". The
  // buffer has room for the four digits and the terminator.
  std::snprintf(text, sizeof(text), "%04x", value & 0xFFFFu);
  return text;
}

// One device run's first half; every ending goes through end(), which lets the query object
// go before the device does.
class DeviceRun {
 public:
  // Binds references to the process-wide options, property store and run control. options_ is not
  // const because checkIdentity writes a default firmware revision into it.
  explicit DeviceRun(DeviceHolder& holder)
      : holder_(holder), options_(options()), store_(propertyStore()), control_(runControl()) {}

  // Runs the steps in order and returns the end that was reached first.
  RunEnd run();

 private:
  // A run that was cancelled before its update ends as cancelled, whatever its step would
  // have given: the device is closed and nothing more is sent.
  RunEnd end(int code, const std::string& message, int adviceKind = AdviceNone) {
    ihs_.reset();
    // A requested cancel overrides the step's code, message and advice. noteCancel logs the cancel
    // at most once.
    if (control_.cancel.requested()) {
      control_.noteCancel();
      return runEndOf(exitWithCode(holder_, kCodeCancelled, kCancelledText));
    }
    return runEndOf(exitWithCode(holder_, code, message, adviceKind));
  }
  bool cancelled() const { return control_.cancel.requested(); }
  // The end of a query or reset that failed: another run or program holding the device
  // gives its own code, every other failure `code` with the advice of the phase.
  RunEnd endAfterFailedQuery(const Outcome& outcome, int code, const std::string& message) {
    // A busy device keeps the query's own message with no advice. Any other failure ends with the
    // given code and the before-update advice.
    if (outcome.code() == kCodeDeviceBusy) return end(kCodeDeviceBusy, outcome.message());
    return end(code, message, AdviceQueryBeforeUpdate);
  }
  // Valid only after chooseDevice has filled the holder.
  Device& device() { return *holder_; }
  bool hasPayload() const { return !options_.payloadPath.empty(); }

  StepEnd chooseDevice();
  StepEnd readPayloadOnce();
  RunEnd resetOnly();
  void findAssociatedServicePort(const std::string& associationText);
  StepEnd checkModel();
  StepEnd checkSoftwareId();
  void recordUsbIdentity();
  StepEnd checkIdentity();
  StepEnd checkPairing();
  RunEnd endDryRun();

  DeviceHolder& holder_;
  Options& options_;
  PropertyStore& store_;
  RunControl& control_;
  std::optional<IHS> ihs_;
  RunValues values_;
  std::string modelKey_;
  bool enforceSoftwareId_ = false;
  std::string softwareId_;
};

StepEnd DeviceRun::chooseDevice() {
  // The profile named by -a must exist in the property store before anything is built.
  const rapidjson::Value* profile = findProfile(store_, options_.profileName);
  if (profile == nullptr) return end(kCodeUnknownProfile, "Unknown device profile.");
  values_.profile = ProfileRef{options_.profileName, profile};
  try {
    // buildDevice may throw ConversionError for a bad Usage value in the profile, which ends the
    // run as no device.
    holder_ = buildDevice(values_.profile,
                          BuildRequest{options_.serialPortName, options_.modelSelector, options_.modelByName},
                          store_);
  } catch (const ConversionError& error) {
    return end(kCodeNoDevice, "The profile named \"" + values_.profile.name + "\" has a Usage value \"" + error.text() +
                        "\" that is " + error.what() + ".");
  }
  // An empty holder after building means no device was found, and the message points to the
  // summary log.
  if (!holder_) return end(kCodeNoDevice, summaryLogHint());
  // Recorded now, so the run history names the device even when a later step ends the run.
  runFacts().device = device().pathText();
  applySerialOverrides(device(), options_);
  logUsbDevicePath(device());
  // The payload's update type is taken from its path and must be one this device accepts. This is
  // checked before the device is ever opened.
  if (hasPayload() && !device().takesPayload(updateTypeOf(options_.payloadPath))) {
    return end(kCodePayloadTypeRefused, "The supplied file is not appropriate for the targeted device.");
  }
  return std::nullopt;
}

// The payload is read once, before the scanner is first opened, and its signature checked:
// a refusal sends nothing, and every later step works on the bytes read here.
StepEnd DeviceRun::readPayloadOnce() {
  if (!hasPayload()) return std::nullopt;
  const PayloadKeySettings settings = payloadKeySettings(store_);
  PayloadTrust trust;
  trust.required = settings.required;
  // Every configured key must parse. The first key that doesn't ends the run, and its text is
  // quoted in the message.
  for (const std::string& text : settings.keys) {
    const std::optional<TrustedPayloadKey> key = trustedPayloadKeyFromText(text);
    if (!key) {
      return end(kCodeConfigurationUnreadable, "The trusted payload key \"" + text + "\" in " +
                                                   configFilePath(ConfigFileId::Properties) +
                                                   " is not a minisign public key");
    }
    trust.keys.push_back(*key);
  }
  // This is checked after the keys loop, so a key that fails to parse is reported before a
  // malformed list.
  if (settings.malformed) {
    return end(kCodeConfigurationUnreadable,
               "\"TrustedPayloadKeys\" in " + configFilePath(ConfigFileId::Properties) + " is not a list of texts");
  }
  const Outcome read = readPayload(options_.payloadPath, trust, values_.payload);
  // The digest and signer are recorded before the read result is checked, so the run history shows
  // whatever readPayload left even for a refused payload.
  runFacts().payloadSha256 = values_.payload.sha256();
  if (const auto& signer = values_.payload.signer()) runFacts().payloadSigner = SignerFacts{signer->keyId, signer->trustedComment};
  if (!read.succeeded()) return end(read.code(), read.message());
  return std::nullopt;
}

RunEnd DeviceRun::resetOnly() {
  // A reset-only run skips the payload and every check, and it retries once after SYN, like the
  // query.
  Outcome outcome = ihs_->DeviceReset();
  if (outcome.isNotReady()) {
    trafficLog() << timeStamp() << "SYN Character received. Attempting reset again";
    trafficLog().endLine();
    outcome = ihs_->DeviceReset();
  }
  if (outcome.code() == kCodeDeviceBusy) return end(kCodeDeviceBusy, outcome.message());
  // Every outcome except busy ends with kCodeSuccess, the reset's message and the before-update
  // advice.
  return end(kCodeSuccess, outcome.message() + summaryLogHint(), AdviceQueryBeforeUpdate);
}

void DeviceRun::findAssociatedServicePort(const std::string& associationText) {
  // Searches with the device's "S" field. An empty result leaves the device unchanged.
  const std::string port = AssociatedPortFind(associationText);
  if (port.empty()) return;
  trafficLog() << "Found associated ServicePort to this device that will be used for OEM Bulk communication: "
               << port;
  trafficLog().endLine();
  // The port is written only into a device that has a USB identity.
  if (UsbIdentity* identity = device().usbIdentity()) identity->portName = port;
}

StepEnd DeviceRun::checkModel() {
  // Without a model selector or a queried model number there is nothing to check, and SoftwareID
  // enforcement stays off.
  if (options_.modelSelector.empty() || values_.modelNumber.empty()) return std::nullopt;
  const ModelSelection selection{options_.modelSelector, options_.modelByName};
  modelKey_ = findModelByModelNumber(store_, values_.modelNumber, options_.modelByName, selection);
  // SoftwareID checks apply only to a known model that has a low SoftwareID, with a payload that
  // is not SWU.
  const bool softwareIdCheck = !modelKey_.empty() && softwareIdMap().hasLowSoftwareId(modelKey_) &&
                               updateTypeOf(options_.payloadPath) != UpdateSwu;
  // When matching by name, the selector must equal the model key found for the queried model
  // number. Otherwise the device's top model number, if it has one, must match the selector.
  if (options_.modelByName) {
    if (options_.modelSelector != modelKey_) {
      return end(kCodeModelNotTheSelected, "The device TopModelNumber is associated with \"" + modelKey_ + "\" and not the specified \"" +
                          options_.modelSelector + "\"\n");
    }
  } else if (!device().topModelNumber().empty() &&
             !modelMatchesSelector(device(), values_.modelNumber, options_.modelSelector)) {
    return end(kCodeRevisionHigher, " (Model numbers don't match)");
  }
  // SWIDEnforcement (default true) is read only when the check applies, and it can turn the check
  // off.
  if (softwareIdCheck) enforceSoftwareId_ = getBoolQuiet(store_, "SWIDEnforcement", true);
  return std::nullopt;
}

StepEnd DeviceRun::checkSoftwareId() {
  if (!hasPayload()) return std::nullopt;
  // The enforcement state is logged for every payload run, whether or not enforcement applies.
  summaryLog() << "SWID Enforcement - " << (enforceSoftwareId_ ? "active" : "not active");
  summaryLog().endLine();
  if (enforceSoftwareId_) {
    // A payload with no SoftwareID, or one the map doesn't know, ends the run before anything is
    // sent.
    softwareId_ = payloadSoftwareId(values_.payload);
    if (softwareId_.empty()) return end(kCodeNoSoftwareId, "Payload does not contain a SoftwareID.");
    if (!softwareIdMap().isKnownSoftwareId(softwareId_)) {
      return end(kCodeUnknownSoftwareId, "Payload contains an invalid or unsupported SoftwareID.");
    }
  }
  // A non-empty application ID later asks the updater for the passthrough transfer.
  values_.applicationId = payloadApplicationId(values_.payload);
  return std::nullopt;
}

void DeviceRun::recordUsbIdentity() {
  // Only devices that note a USB identity take the vendor and product IDs from the query. Each ID
  // is logged as four hex digits.
  if (!device().notesUsbIdentity()) return;
  device().setUsbIdentity(ihs_->usbVendorId(), ihs_->usbProductId());
  summaryLog() << "vid:" << hex4(ihs_->usbVendorId()) << " pid:" << hex4(ihs_->usbProductId());
  summaryLog().endLine();
}

StepEnd DeviceRun::checkIdentity() {
  // A missing third ID is only marked unknown, while a missing revision or application ID ends the
  // run.
  if (values_.thirdIdBefore.empty()) values_.thirdIdBefore = "unknown";
  if (values_.revisionBefore.empty()) return end(kCodeNoRevision, "Unable to parse Firmware Revision from IHS");
  if (values_.applicationIdBefore.empty()) return end(kCodeNoApplicationId, "Unable to parse Application ROM File ID from IHS");
  // The field labels are kept for the report after the update.
  values_.revisionLabel = ihs_->FieldNameGet("R");
  values_.applicationIdLabel = ihs_->FieldNameGet("A");
  values_.thirdIdLabel = ihs_->FieldNameGet("C");
  // With no -e revision the comparison is skipped, and 9999 is written into the process-wide
  // options.
  if (options_.firmwareRevision.empty()) {
    trafficLog().info("warning: No firmware revision was provided.");
    options_.firmwareRevision = "9999";
    return std::nullopt;
  }
  const std::string given = options_.firmwareRevision;
  // Only a given revision that compares as newer lets the run go on. An equal revision ends as the
  // same revision, a lower one as older, and one that can't be compared as not a number.
  switch (compareFirmwareRevisions(given, values_.revisionBefore)) {
    case kCodeFailure: return end(kCodeRevisionNotANumber, "");
    case kCodeRevisionUnchanged:
      return end(kCodeSameRevision, "The supplied Firmware Revision (-e) " + given + " is the same as the device's " +
                          values_.revisionBefore);
    case kCodeRevisionLower:
      return end(kCodeOlderRevision, "The supplied Firmware Revision (-e) " + given + " is older than the device's " +
                          values_.revisionBefore);
    default: return std::nullopt;
  }
}

StepEnd DeviceRun::checkPairing() {
  // Only a model key with a low SoftwareID has its pairing checked.
  if (!softwareIdMap().hasLowSoftwareId(modelKey_)) return std::nullopt;
  try {
    // The payload's product ID must match the device's. A product ID that can't be converted also
    // ends the run as incompatible, with the offending text quoted.
    if (!payloadMatchesDevicePid(device(), values_.payload)) {
      return end(kCodePayloadIncompatible, "Payload is not compatible with device.");
    }
  } catch (const ConversionError& error) {
    return end(kCodePayloadIncompatible, "Payload is not compatible with device. The product id \"" + error.text() + "\" at the start of " +
                        options_.payloadPath + " is " + error.what() + ".");
  }
  // With enforcement on, the payload's SoftwareID must also belong to this model in the map.
  if (enforceSoftwareId_ && !softwareIdMap().modelHasSoftwareId(modelKey_, softwareId_)) {
    return end(kCodePayloadIncompatible, "Payload is not compatible with device.");
  }
  return std::nullopt;
}

// Everything an update does before its transfer has been done; the payload is loaded and
// the start's own refusals asked for, and the run ends without sending it.
RunEnd DeviceRun::endDryRun() {
  // A refusal keeps the updater's code and message. Only a clean check ends with kDryRunText.
  const Outcome checked = checkPayloadWithoutSending(device(), values_);
  if (!checked.succeeded()) return end(checked.code(), checked.message());
  return end(kCodeSuccess, kDryRunText);
}

RunEnd DeviceRun::run() {
  // A cancel before anything is built still ends through end(), with the holder empty.
  if (cancelled()) return end(kCodeCancelled, kCancelledText);
  if (const StepEnd ended = chooseDevice()) return *ended;
  const QuerySettings settings = querySettings(options_, store_);
  // One IHS object serves the reset, the query and the field reads of this half of the run.
  ihs_.emplace(device(), settings, store_);
  if (options_.resetOnly) return resetOnly();
  if (const StepEnd ended = readPayloadOnce()) return *ended;
  // ConversionErrors from configuration values, raised by the query or the checks, all end as an
  // unreadable configuration.
  try {
    if (const Outcome outcome = queryDevice(*ihs_); !outcome.succeeded()) {
      return endAfterFailedQuery(outcome, kCodeQueryFailed, outcome.message() + summaryLogHint());
    }
    // The identity before the update is recorded as soon as the query succeeds, even if a later
    // check ends the run.
    runFacts().before = deviceIdentity(ihs_->data());
    if (cancelled()) return end(kCodeCancelled, kCancelledText);
    values_.applicationIdBefore = ihs_->FieldGet("A");
    values_.modelNumber = ihs_->FieldGet("M");
    values_.revisionBefore = ihs_->FieldGet("R");
    values_.thirdIdBefore = ihs_->FieldGet("C");
    values_.serialNumberBefore = ihs_->FieldGet("S");
    // "h" holds the decimal count of attached devices.
    const std::string attachedCount = ihs_->FieldGet("h");
    // Its ServicePort, when found, carries the alternative transfer.
    if (device().mayHaveAssociatedServicePort()) findAssociatedServicePort(ihs_->FieldGet("S"));
    queryAttachedDevices(device(), attachedCount, settings);
    // checkModel must come first because it sets the model key and the enforcement flag that the
    // later checks use.
    if (const StepEnd ended = checkModel()) return *ended;
    if (const StepEnd ended = checkSoftwareId()) return *ended;
    recordUsbIdentity();
    if (const StepEnd ended = checkIdentity()) return *ended;
    // A run without a payload ends here as a successful query, after the identity check has
    // passed.
    if (!hasPayload()) return end(kCodeSuccess, " (Success)");
    if (const StepEnd ended = checkPairing()) return *ended;
  } catch (const ConversionError& error) {
    return end(kCodeConfigurationUnreadable, configurationFault(error));
  }
  // A last cancel check before the device is handed to the dry run or the transfer.
  if (cancelled()) return end(kCodeCancelled, kCancelledText);
  // The query object is dropped before the updater works with the device.
  ihs_.reset();
  if (options_.dryRun) return endDryRun();
  return runEndOf(updateAndVerify(holder_, values_));
}

}  // namespace

// Builds a DeviceRun on the holder and returns only the status of its end.
int runUpdate(DeviceHolder& holder) { return DeviceRun(holder).run().status; }

}  // namespace zentup
