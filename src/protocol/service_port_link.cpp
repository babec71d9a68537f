// The ServicePort link: the raw serial requests over a serial port for the IHS queries, the
// record protocol and its reset, and the reset packet 00 1A it asks for; its long dumps are cut
// short in the traffic log. The packets of the version query are the IHS object's
// (ihs/ihs_queries.cpp), those of an update the updater's (update/).

#include "channel/device_stream.h"
#include "protocol/ihs_answers.h"
#include "protocol/kind_links.h"
#include "protocol/link_framing.h"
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

RecordAnswer ServicePortLink::classifyRecordAnswer(const Bytes& received) const { return classifySerialAnswer(received); }

std::string ServicePortLink::recordProtocolReset(DeviceStream& stream) const { return serialHardReset(stream); }

bool ServicePortLink::askForReset(DeviceStream& stream, int timeoutMs, Bytes& answer) const {
  stream.Suspend(false);
  // An exchange that fails leaves the answer empty: no response.
  (void)servicePortExchange(stream, ServicePortPacket({0x00, 0x1A}), timeoutMs, answer);
  stream.Suspend(true);
  return true;
}

}  // namespace zentup
