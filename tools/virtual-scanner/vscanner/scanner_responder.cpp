#include "vscanner/scanner_responder.h"

#include "vscanner/ihs_answers.h"
#include "vscanner/link_frames.h"

namespace zentup::vscanner {

ScannerResponder::ScannerResponder(ScannerBehaviour behaviour, LinkKind kind, const SerialSettings& settings)
    : behaviour_(std::move(behaviour)), kind_(kind), settings_(settings) {}

std::optional<Answer> ScannerResponder::answer(const LinkRequest& request) {
  const ScannerCommand command = commandOf(kind_, settings_, request.bytes);
  const std::optional<Bytes> bytes = answerBytes(command, request.bytes);
  if (!bytes) return std::nullopt;
  return Answer{AnswerChunk{*bytes, behaviour_.answerDelay}};
}

std::optional<Bytes> ScannerResponder::answerBytes(const ScannerCommand& command, const Bytes& request) {
  const std::uint8_t requestClass = request.empty() ? 0 : request.front();
  switch (command.kind) {
    case CommandKind::Ihs:
      return ihsAnswer(command);
    case CommandKind::Version:
      if (behaviour_.silent) return std::nullopt;
      if (takeSyn(versionSynsSent_)) return Bytes{kSyn};
      return servicePortVersionReply(behaviour_.device, behaviour_.servicePortBufferSize);
    case CommandKind::Reset:
      return acknowledgement(kind_, settings_, command.body, requestClass, takeSyn(resetSynsSent_));
    case CommandKind::Enable:
      return acknowledgement(kind_, settings_, command.body, requestClass, false);
    case CommandKind::Other:
      break;
  }
  return std::nullopt;
}

std::optional<Bytes> ScannerResponder::ihsAnswer(const ScannerCommand& command) const {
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
  return std::nullopt;
}

bool ScannerResponder::takeSyn(int& sent) {
  std::lock_guard lock(mutex_);
  if (sent >= behaviour_.synCount) return false;
  ++sent;
  return true;
}

std::shared_ptr<Responder> makeScannerResponder(const ScannerBehaviour& behaviour, const ScannerConfig& config) {
  return std::make_shared<ScannerResponder>(behaviour, config.kind, config.serial);
}

}  // namespace zentup::vscanner
