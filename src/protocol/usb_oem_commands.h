#pragma once
// The update commands of the USB-OEM flash endpoint. Each is one HID output report (the
// write path puts the report-ID byte 00 in front); the first input report that comes back
// is the answer.

#include "platform/bytes.h"

namespace zentup {

class DeviceStream;

// 00 00 01 00: an update begins (record protocol).
const Bytes& usbOemBeginCommand();
// 00 00 22 00: is the alternative transfer available? Bit 0 of the answer's byte 2 says yes.
const Bytes& usbOemAvailabilityQuestion();
// 00 00 03 00 02: an update begins with the alternative transfer.
const Bytes& usbOemAlternativeBeginCommand();
// 00 00 04 00: the alternative transfer is complete; bit 0 of the answer's byte 2 reports a failure.
const Bytes& usbOemAlternativeCompleteCommand();
// 00 00 02 00: the header of one payload record.
const Bytes& usbOemRecordHeader();
// 00 00 00 40 00 00 00 00: restart.
const Bytes& usbOemHardResetCommand();

// True when the answer has a byte 2 whose bit 0 is set.
bool usbOemAnswerFlag(const Bytes& answer);

// Writes the command and waits up to `timeoutMs` for the answer. Empty when nothing could be
// written ("Unable to write command to device") or nothing came ("Unable to read response
// from device"), both logged as errors on the traffic log. Owner's thread of the stream.
Bytes usbOemCommand(const Bytes& command, DeviceStream& stream, int timeoutMs);

}  // namespace zentup
