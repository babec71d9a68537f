#pragma once
// The answers a scanner gives to one firmware record, mapped onto the serial control
// characters whatever the link.

#include "devices/device.h"
#include "protocol/protocol_bytes.h"
#include "platform/bytes.h"

namespace zentup {

// The values are the control characters, and the logs write them as numbers.
enum class RecordAnswer : int {
  Ack = kAck,
  Bell = kBell,
  Nak = kNak,
  Cancel = kCancel,
  Partial = 223,  // single-cable answer not complete yet: read more
  Nothing = 239,  // nothing usable received
  Unknown = 255,  // something unrecognised received
};

// The number an answer is written as in the logs.
inline int answerNumber(RecordAnswer answer) { return static_cast<int>(answer); }

// Classifies the bytes received for the current send (callers classify non-empty buffers),
// by the framing of the device kind's link.
RecordAnswer classifyRecordAnswer(DeviceKind kind, const Bytes& received);
// The same for each framing: the serial control characters, a single-cable frame whose
// status digit sits at index 3, a USB-OEM status byte.
RecordAnswer classifySerialAnswer(const Bytes& received);
RecordAnswer classifySingleCableAnswer(const Bytes& received);
RecordAnswer classifyUsbOemAnswer(const Bytes& received);

// "BELL", "NAK", "CANCEL", "NO_RESPONSE" (255) or "Unknown".
const char* recordAnswerName(RecordAnswer answer);

}  // namespace zentup
