// The single-cable links, SC/RS-232 and SC-COM: every command and record travels in a
// single-cable frame, and every answer is one.

#include "protocol/ihs_answers.h"
#include "protocol/kind_links.h"
#include "protocol/record_answers.h"
#include "channel/serial_channel.h"
#include "protocol/link_framing.h"
#include "protocol/device_reset.h"

namespace zentup {

namespace {

// An SC/RS-232 read gathers until its buffer is full or the line pauses; the virtual port
// hands over what is waiting.
platform::ReadTiming timingOf(bool virtualPort) {
  return virtualPort ? platform::ReadTiming::FirstByteThenWaiting : platform::ReadTiming::GatherUntilFull;
}

}  // namespace

SingleCableLink::SingleCableLink(Device& device, bool virtualPort)
    : Link(device), virtualPort_(virtualPort) {}

std::unique_ptr<ByteChannel> SingleCableLink::makeChannel() const {
  return std::make_unique<SerialChannel>(timingOf(virtualPort_));
}

Bytes SingleCableLink::ihsRequest(int deviceIndex, int dataSet) const {
  const int command = (deviceIndex == 0 ? ScInformation : ScAttachedInformation) + dataSet;
  return SingleCableFrame(command, device(), deviceIndex);
}

Bytes SingleCableLink::ihsResetRequest() const { return SingleCableFrame(ScReset, device(), 0); }

IhsAnswerEnd SingleCableLink::readIhsAnswer(DeviceStream& stream, int timeoutMs, int /*deviceIndex*/,
                                            Bytes& target) const {
  const SingleCableParameters* framing = device().singleCableParameters();
  return readSingleCableIhsAnswer(stream, timeoutMs, framing ? framing->suffix : 0, target);
}

FieldDelimiters SingleCableLink::ihsFieldDelimiters(int deviceIndex) const {
  return fieldDelimitersFor(device().kind(), deviceIndex);
}

Bytes SingleCableLink::enableCommand() const { return SingleCableFrame(ScEnable, device(), 0); }

const Bytes& SingleCableLink::recordFrame(const Bytes& record, Bytes& frame) const {
  const SingleCableParameters* parameters = device().singleCableParameters();
  buildSingleCableFrame(frame, ScRecord, parameters != nullptr ? *parameters : SingleCableParameters{}, 0, record);
  return frame;
}

RecordAnswer SingleCableLink::classifyRecordAnswer(const Bytes& received) const {
  return classifySingleCableAnswer(received);
}

std::string SingleCableLink::recordProtocolReset(DeviceStream& stream) const {
  return singleCableHardReset(stream);
}

}  // namespace zentup
