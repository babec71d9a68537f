#pragma once
// The answers a scanner gives to one firmware record, mapped onto the serial control
// characters whatever the link.

#include "devices/device.h"
#include "platform/bytes.h"

namespace zentup {

enum RecordAnswer : int {
  AnswerAck = 6,
  AnswerBell = 7,
  AnswerNak = 21,
  AnswerCancel = 24,
  AnswerPartial = 223,  // single-cable answer not complete yet: read more
  AnswerNothing = 239,  // nothing usable received
  AnswerUnknown = 255,  // something unrecognised received
};

// Classifies the bytes received for the current send (callers classify non-empty buffers).
int classifyRecordAnswer(DeviceKind kind, const Bytes& received);

// "BELL", "NAK", "CANCEL", "NO_RESPONSE" (255) or "Unknown".
const char* recordAnswerName(int answer);

}  // namespace zentup
