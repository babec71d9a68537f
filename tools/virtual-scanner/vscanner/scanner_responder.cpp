/*
 * Plays the scanner itself for requests no script rule took. answer() turns a link request into a
 * ScannerCommand and hands update commands to the UpdateReceiver and the rest to the information,
 * version, reset and enable answers, all under one mutex. The restart time, the SYN counters and
 * the vanish flag are set by those handlers and read back in answer(). Raw data on a USB-OEM
 * scanner's ServicePort only feeds the receiver and wakes a completion that may be waiting for it
 * on another link's thread.
 */
#include "vscanner/scanner_responder.h"

#include <utility>

#include "vscanner/ihs_answers.h"
#include "vscanner/link_frames.h"
#include "vscanner/update_answers.h"

namespace zentup::vscanner {
namespace {

// Only non-empty fields replace the device's. An identity naming only firmwareRevision "4713"
// leaves the application and configuration IDs as they were.
void installFirmware(DeviceFields& device, const FirmwareIdentity& identity) {
  if (!identity.firmwareRevision.empty()) device.firmwareRevision = identity.firmwareRevision;
  if (!identity.applicationId.empty()) device.applicationId = identity.applicationId;
  if (!identity.configurationId.empty()) device.configurationId = identity.configurationId;
}

Bytes singleByte(std::uint8_t byte) { return Bytes{byte}; }

// How long the completion of an alternative transfer waits for the rest of a sound image.
constexpr std::chrono::seconds kRawDataPatience{2};

}  // namespace

// update_ is built from behaviour_.update after behaviour_ took the moved parameter. This relies
// on behaviour_ being declared before update_.
ScannerResponder::ScannerResponder(ScannerBehaviour behaviour, LinkKind kind, const SerialSettings& settings)
    : kind_(kind), settings_(settings), behaviour_(std::move(behaviour)), update_(behaviour_.update) {}

std::optional<Answer> ScannerResponder::answer(const LinkRequest& request) {
  std::unique_lock lock(mutex_);
  // During the restart delay every request goes unanswered, raw data included.
  if (restarting()) return std::nullopt;
  if (kind_ == LinkKind::UsbOem && request.kind == LinkKind::ServicePort) {
    update_.takeRawData(request.bytes);
    rawDataTaken_.notify_all();
    return std::nullopt;
  }
  const ScannerCommand command = commandOf(kind_, settings_, request.bytes);
  // An empty request gives class 0.
  const std::uint8_t requestClass = request.bytes.empty() ? 0 : request.bytes.front();
  const std::optional<Bytes> bytes =
      isUpdateCommand(command.kind) ? updateAnswer(command, lock) : answerBytes(command, requestClass);
  // A record scripted to vanish replaces any bytes with one vanishing piece after the usual answer
  // delay. exchange clears the flag, so the next request is answered normally.
  if (std::exchange(vanishing_, false)) return Answer{vanishing(behaviour_.answerDelay)};
  if (!bytes) return std::nullopt;
  return Answer{AnswerChunk{*bytes, behaviour_.answerDelay}};
}

std::optional<FirmwareReceipt> ScannerResponder::firmware() const {
  std::lock_guard lock(mutex_);
  return update_.receipt();
}

DeviceFields ScannerResponder::device() const {
  std::lock_guard lock(mutex_);
  return behaviour_.device;
}

std::optional<Bytes> ScannerResponder::answerBytes(const ScannerCommand& command, std::uint8_t requestClass) {
  switch (command.kind) {
    case CommandKind::Ihs:
      return ihsAnswer(command);
    case CommandKind::Version:
      // A silent scanner skips the SYN too, so its SYN counter does not advance.
      if (behaviour_.silent) return std::nullopt;
      // With synCount 1, the first version query gets SYN and every later one gets the version
      // reply. Nothing here resets the counter.
      if (takeSyn(versionSynsSent_)) return Bytes{kSyn};
      return servicePortVersionReply(behaviour_.device, behaviour_.servicePortBufferSize);
    case CommandKind::Reset:
      // Inside an update a reset restarts the scanner instead of being acknowledged. Outside one,
      // the reset SYN counter decides whether the acknowledgement starts with SYN.
      if (update_.active()) {
        restart();
        return std::nullopt;
      }
      return acknowledgement(kind_, settings_, command.body, requestClass, takeSyn(resetSynsSent_));
    case CommandKind::Enable:
      // Enable never answers SYN first.
      return acknowledgement(kind_, settings_, command.body, requestClass, false);
    default:
      break;
  }
  return std::nullopt;
}

std::optional<Bytes> ScannerResponder::ihsAnswer(const ScannerCommand& command) const {
  // A silent scanner, or an index with no device, gets no answer. Otherwise the same fields are
  // framed for the link kind.
  if (behaviour_.silent || !hasDevice(behaviour_, command.deviceIndex)) return std::nullopt;
  const std::vector<std::string> fields = fieldsOf(behaviour_, command.dataSet, command.deviceIndex);
  switch (kind_) {
    case LinkKind::Rs232:
    case LinkKind::UsbCom:
      return rawSerialAnswer(fields);
    case LinkKind::SingleCable:
    case LinkKind::SingleCableCom:
      return singleCableAnswer(fields, settings_, command.deviceIndex);
    case LinkKind::UsbOem:
      return usbOemReports(usbOemAnswer(fields, command.deviceIndex), 0x30);
    case LinkKind::ServicePort:
      return servicePortInformationReply(fields);
  }
  // Only reached for a kind outside the listed ones.
  return std::nullopt;
}

std::optional<Bytes> ScannerResponder::updateAnswer(const ScannerCommand& command,
                                                   std::unique_lock<std::mutex>& lock) {
  const UpdateBehaviour& behaviour = behaviour_.update;
  switch (command.kind) {
    case CommandKind::Record:
      return recordAnswer(
          update_.takeRecord(command.data, TransferForm::Records, kind_ == LinkKind::UsbOem, command.damaged));
    case CommandKind::Line:
      return recordAnswer(update_.takeRecord(command.data, TransferForm::Lines, false));
    case CommandKind::UpdateBegin:
      update_.begin(TransferForm::Records);
      return usbOemUpdateAnswer(0x01, false);
    case CommandKind::AlternativeQuestion:
      return usbOemUpdateAnswer(0x22, behaviour.alternativeTransfer);
    case CommandKind::AlternativeBegin:
      update_.begin(TransferForm::Alternative);
      return usbOemUpdateAnswer(0x03, false);
    case CommandKind::AlternativeComplete:
      // The flag is the negation of success: a failed completion sends 1 and a successful one 0.
      return usbOemUpdateAnswer(0x04, !completeAlternative(lock));
    case CommandKind::HardReset:
      restart();
      return std::nullopt;
    case CommandKind::Block:
      // A block the receiver refuses gets the configured blockAnswer byte instead of ACK.
      return singleByte(update_.takeBlock(command.data) ? kAck : behaviour.blockAnswer);
    case CommandKind::Install:
      update_.install();
      return singleByte(kAck);
    case CommandKind::BulkEnd:
      return singleByte(update_.endBulk() ? kAck : kServicePortRefusal);
    case CommandKind::PackageStart:
      update_.packageStart();
      return singleByte(kAck);
    case CommandKind::StatusQuery: {
      const std::optional<std::string> status = update_.statusReply();
      // No status from the receiver means no reply at all.
      if (!status) return std::nullopt;
      return servicePortStatusReply(*status);
    }
    default:
      break;
  }
  return std::nullopt;
}

bool ScannerResponder::completeAlternative(std::unique_lock<std::mutex>& lock) {
  // wait_for releases mutex_ while waiting, so answer() on the ServicePort link can hand over raw
  // data and notify. It returns once the image is sound or after kRawDataPatience, and the
  // completion is judged either way.
  rawDataTaken_.wait_for(lock, kRawDataPatience, [this] { return update_.alternativeImageSound(); });
  return update_.completeAlternative();
}

std::optional<Bytes> ScannerResponder::recordAnswer(RecordAnswer answer) {
  // The flag outlives this call: answer() reads and clears it after the bytes are chosen.
  vanishing_ = answer == RecordAnswer::Vanish;
  if (answer == RecordAnswer::Silent || vanishing_) return std::nullopt;
  return recordAnswerBytes(kind_, settings_, answer);
}

void ScannerResponder::restart() {
  // Firmware goes into the reported fields only when finish() reports an identity. restarting()
  // stays true until restartEnds_.
  if (const std::optional<FirmwareIdentity> installed = update_.finish()) installFirmware(behaviour_.device, *installed);
  restartEnds_ = Clock::now() + behaviour_.update.restartDelay;
}

bool ScannerResponder::takeSyn(int& sent) const {
  // synCount 0 never sends SYN. With 2, two calls return true and every later one false.
  if (sent >= behaviour_.synCount) return false;
  ++sent;
  return true;
}

// The behaviour is copied into the responder, so later changes to the caller's object do not reach
// it.
std::shared_ptr<Responder> makeScannerResponder(const ScannerBehaviour& behaviour, const ScannerConfig& config) {
  return std::make_shared<ScannerResponder>(behaviour, config.kind, config.serial);
}

}  // namespace zentup::vscanner
