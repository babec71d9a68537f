// The ServicePort link: the raw serial requests over a serial port for the record protocol
// and its reset, ServicePort packets for the version query and the transfers; its long
// dumps are cut short in the traffic log.

#include "protocol/ihs_answers.h"
#include "protocol/kind_links.h"
#include "protocol/record_answers.h"
#include "channel/serial_channel.h"
#include "protocol/device_reset.h"

namespace zentup {

std::unique_ptr<ByteChannel> ServicePortLink::makeChannel() const {
  return std::make_unique<SerialChannel>(platform::ReadTiming::FirstByteThenWaiting);
}

Bytes ServicePortLink::ihsRequest(int deviceIndex, int dataSet) const {
  return rawSerialIhsRequest(deviceIndex, dataSet);
}

Bytes ServicePortLink::ihsResetRequest() const { return {0x52}; }

IhsAnswerEnd ServicePortLink::readIhsAnswer(DeviceStream& stream, int timeoutMs, int /*deviceIndex*/,
                                            Bytes& target) const {
  return readSerialIhsAnswer(stream, timeoutMs, target);
}

int ServicePortLink::classifyRecordAnswer(const Bytes& received) const { return classifySerialAnswer(received); }

std::string ServicePortLink::recordProtocolReset(DeviceStream& stream) const { return serialHardReset(stream); }

}  // namespace zentup
