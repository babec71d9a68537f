/*
 * Holds the behaviour every link kind shares unless it overrides it, and makeLink, which maps each
 * device kind to its link object.
 */
#include "protocol/link.h"

#include "channel/device_stream.h"
#include "protocol/kind_links.h"
#include "protocol/record_answers.h"

namespace zentup {

RecordAnswer Link::classifyRecordAnswer(const Bytes& received) const { return classifySerialAnswer(received); }

bool Link::askForReset(DeviceStream& stream, int timeoutMs, Bytes& answer) const {
  // True here means only that the request was written; the answer's end state is not checked.
  if (stream.BytesWrite(ihsResetRequest()) == 0) return false;
  // Suspend is cleared only around the read and set again after it, whatever the read returned.
  stream.Suspend(false);
  readIhsAnswer(stream, timeoutMs, 0, answer);
  stream.Suspend(true);
  return true;
}

FieldDelimiters fieldDelimitersFor(DeviceKind kind, int deviceIndex) {
  const bool singleCable = kind == KindSingleCable || kind == KindSingleCableCom;
  // For example, SC-COM with device index 2 gets 02/03.
  if (singleCable && deviceIndex == 0) return FieldDelimiters{0x01, 0x04};
  return FieldDelimiters{0x02, 0x03};
}

std::unique_ptr<Link> makeLink(Device& device) {
  switch (device.kind()) {
    case KindSerial: return std::make_unique<SerialLink>(device, false);
    case KindUsbCom: return std::make_unique<SerialLink>(device, true);
    case KindSingleCable: return std::make_unique<SingleCableLink>(device, false);
    case KindSingleCableCom: return std::make_unique<SingleCableLink>(device, true);
    case KindUsbOem: return std::make_unique<UsbOemLink>(device);
    case KindServicePort: return std::make_unique<ServicePortLink>(device);
  }
  // Reached only for a kind value outside the listed cases.
  return nullptr;
}

}  // namespace zentup
