// The USB-OEM link: HID output reports of eleven command bytes, answers in 64-byte input
// reports with a status header; records go behind the record header, and the terminal
// record is sent without awaiting its answer.

#include "channel/hid_channel.h"
#include "protocol/ihs_answers.h"
#include "protocol/kind_links.h"
#include "protocol/record_answers.h"
#include "protocol/device_reset.h"
#include "protocol/usb_oem_commands.h"

namespace zentup {

std::unique_ptr<ByteChannel> UsbOemLink::makeChannel() const { return std::make_unique<HidChannel>(); }

Bytes UsbOemLink::ihsRequest(int deviceIndex, int dataSet) const {
  Bytes request(11, 0x00);
  request[0] = 0x30;
  if (deviceIndex == 0) {
    request[2] = static_cast<std::uint8_t>(dataSet + 1);
  } else {
    request[2] = 0x77;
    request[3] = static_cast<std::uint8_t>('0' + deviceIndex);
    request[4] = static_cast<std::uint8_t>(dataSet + 1);
  }
  return request;
}

Bytes UsbOemLink::ihsResetRequest() const {
  Bytes request(11, 0x00);
  request[1] = 0x40;
  return request;
}

IhsAnswerEnd UsbOemLink::readIhsAnswer(DeviceStream& stream, int timeoutMs, int deviceIndex, Bytes& target) const {
  const IhsAnswerEnd end = readUsbOemIhsAnswer(stream, timeoutMs, target);
  // An attached device's answer starts with two bytes that are not part of it.
  if (deviceIndex > 0 && target.size() >= 2) target.erase(target.begin(), target.begin() + 2);
  return end;
}

Bytes UsbOemLink::enableCommand() const {
  Bytes command(11, 0x00);
  command[0] = 0x11;
  return command;
}

const Bytes& UsbOemLink::recordFrame(const Bytes& record, Bytes& frame) const {
  const Bytes& header = usbOemRecordHeader();
  frame.assign(header.begin(), header.end());
  frame.insert(frame.end(), record.begin(), record.end());
  return frame;
}

RecordAnswer UsbOemLink::classifyRecordAnswer(const Bytes& received) const { return classifyUsbOemAnswer(received); }

std::string UsbOemLink::recordProtocolReset(DeviceStream& stream) const {
  usbOemHardReset(stream);
  return {};
}

}  // namespace zentup
