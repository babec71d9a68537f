// The RS-232 and USB/COM links: the raw serial protocol over a serial port. Requests are
// single letters, answers end with an end of transmission, records go as they are and are
// answered with one control character.

#include "protocol/ihs_answers.h"
#include "protocol/kind_links.h"
#include "protocol/record_answers.h"
#include "channel/serial_channel.h"
#include "protocol/device_reset.h"

namespace zentup {

namespace {

// The request letter of a data set on the raw serial links: "i", "h", "s".
std::uint8_t serialLetter(int dataSet) {
  static const std::uint8_t letters[] = {0x69, 0x68, 0x73};
  return letters[dataSet];
}

}  // namespace

Bytes rawSerialIhsRequest(int deviceIndex, int dataSet) {
  if (deviceIndex == 0) return {serialLetter(dataSet)};
  return {0x50, 0x02, serialLetter(dataSet), static_cast<std::uint8_t>('0' + deviceIndex)};
}

SerialLink::SerialLink(Device& device, bool virtualPort) : Link(device), virtualPort_(virtualPort) {}

std::unique_ptr<ByteChannel> SerialLink::makeChannel() const {
  return std::make_unique<SerialChannel>(platform::ReadTiming::FirstByteThenWaiting);
}

Bytes SerialLink::ihsRequest(int deviceIndex, int dataSet) const { return rawSerialIhsRequest(deviceIndex, dataSet); }

Bytes SerialLink::ihsResetRequest() const { return {0x52}; }

IhsAnswerEnd SerialLink::readIhsAnswer(DeviceStream& stream, int timeoutMs, int /*deviceIndex*/,
                                       Bytes& target) const {
  return readSerialIhsAnswer(stream, timeoutMs, target);
}

RecordAnswer SerialLink::classifyRecordAnswer(const Bytes& received) const { return classifySerialAnswer(received); }

std::string SerialLink::recordProtocolReset(DeviceStream& stream) const { return serialHardReset(stream); }

}  // namespace zentup
