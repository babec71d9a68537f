// The ServicePort link: the raw serial requests over a serial port for the record protocol
// and its reset, ServicePort packets for the version query and the transfers; its long
// dumps are cut short in the traffic log.

#include "protocol/ihs_answers.h"
#include "protocol/kind_links.h"
#include "protocol/record_answers.h"
#include "channel/serial_link_io.h"
#include "protocol/device_reset.h"

namespace zentup {

ServicePortLink::ServicePortLink(Device& device)
    : Link(device, std::make_unique<SerialLinkIo>(platform::ReadTiming::FirstByteThenWaiting)) {}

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
