#pragma once
// The answers a scanner gives to one firmware record, mapped onto the serial control
// characters whatever the link.

#include "devices/device.h"
#include "protocol/protocol_bytes.h"
#include "platform/bytes.h"

namespace zentup {

enum RecordAnswer : int {
  AnswerAck = kAck,
  AnswerBell = kBell,
  AnswerNak = kNak,
  AnswerCancel = kCancel,
  AnswerPartial = 223,  // single-cable answer not complete yet: read more
  AnswerNothing = 239,  // nothing usable received
  AnswerUnknown = 255,  // something unrecognised received
};

// Classifies the bytes received for the current send (callers classify non-empty buffers),
// by the framing of the device kind's link.
int classifyRecordAnswer(DeviceKind kind, const Bytes& received);
// The same for each framing: the serial control characters, a single-cable frame whose
// status digit sits at index 3, a USB-OEM status byte.
int classifySerialAnswer(const Bytes& received);
int classifySingleCableAnswer(const Bytes& received);
int classifyUsbOemAnswer(const Bytes& received);

// "BELL", "NAK", "CANCEL", "NO_RESPONSE" (255) or "Unknown".
const char* recordAnswerName(int answer);

}  // namespace zentup
