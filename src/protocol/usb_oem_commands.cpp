/*
 * Keeps the fixed USB-OEM update commands as function-local statics, each built once on its first
 * call and returned by reference. usbOemCommand pairs one write with one read.
 */
#include "protocol/usb_oem_commands.h"

#include "logging/process_logs.h"
#include "channel/device_stream.h"

namespace zentup {

const Bytes& usbOemBeginCommand() {
  static const Bytes command{0x00, 0x00, 0x01, 0x00};
  return command;
}

const Bytes& usbOemAvailabilityQuestion() {
  static const Bytes command{0x00, 0x00, 0x22, 0x00};
  return command;
}

const Bytes& usbOemAlternativeBeginCommand() {
  static const Bytes command{0x00, 0x00, 0x03, 0x00, 0x02};
  return command;
}

const Bytes& usbOemAlternativeCompleteCommand() {
  static const Bytes command{0x00, 0x00, 0x04, 0x00};
  return command;
}

const Bytes& usbOemRecordHeader() {
  static const Bytes header{0x00, 0x00, 0x02, 0x00};
  return header;
}

const Bytes& usbOemHardResetCommand() {
  static const Bytes command{0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00};
  return command;
}

// The size test keeps the byte 2 access in range: an answer of two bytes or fewer reads as false.
bool usbOemAnswerFlag(const Bytes& answer) { return answer.size() > 2 && (answer[2] & 0x01) != 0; }

Bytes usbOemCommand(const Bytes& command, DeviceStream& stream, int timeoutMs) {
  // Both failures return the same empty buffer, so a caller cannot tell them apart; only the
  // traffic log says which one happened.
  if (stream.BytesWrite(command) < 1) {
    trafficLog().error("Unable to write command to device");
    return {};
  }
  Bytes answer;
  if (stream.BytesRead(timeoutMs, answer) == 0) {
    trafficLog().error("Unable to read response from device");
    return {};
  }
  return answer;
}

}  // namespace zentup
