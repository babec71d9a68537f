/*
 * Maps the bytes received after one firmware record is sent onto a RecordAnswer, picking the
 * decoding by device kind. Serial links look only at the first byte, single-cable frames at their
 * status digit, and USB-OEM at a status byte's value and bits. recordAnswerName turns answers into
 * the words the logs use.
 */
#include "protocol/record_answers.h"

namespace zentup {

RecordAnswer classifySerialAnswer(const Bytes& received) {
  if (received.empty()) return RecordAnswer::Unknown;
  switch (received.front()) {
    case kAck: return RecordAnswer::Ack;
    case kBell: return RecordAnswer::Bell;
    case kNak: return RecordAnswer::Nak;
    case kCancel: return RecordAnswer::Cancel;
    default: return RecordAnswer::Unknown;
  }
}

// A single-cable answer is a frame; its status digit sits at index 3.
RecordAnswer classifySingleCableAnswer(const Bytes& received) {
  // Fewer than 5 bytes count as an unfinished frame, so the caller reads on instead of judging the
  // status. Four bytes give Partial even when index 3 already holds '0'.
  if (received.size() < 5) return RecordAnswer::Partial;
  switch (received[3]) {
    case '0': return RecordAnswer::Ack;
    case '1': return RecordAnswer::Nak;
    case '2':
    case '3': return RecordAnswer::Bell;
    default: return RecordAnswer::Nothing;
  }
}

RecordAnswer classifyUsbOemAnswer(const Bytes& received) {
  // An empty buffer becomes status 0, which passes every test and ends as Unknown. The order of
  // the tests decides overlaps: 0xC0 and 0x41 are Bell, 0x81 is Nak, and 0x05 is Nothing.
  const std::uint8_t status = received.empty() ? 0 : received.front();
  if (status == 3) return RecordAnswer::Ack;
  if (status & 0x40) return RecordAnswer::Bell;
  if (status & 0x80) return RecordAnswer::Nak;
  if (status != 0) return RecordAnswer::Nothing;
  return RecordAnswer::Unknown;
}

RecordAnswer classifyRecordAnswer(DeviceKind kind, const Bytes& received) {
  switch (kind) {
    case KindSingleCable:
    case KindSingleCableCom: return classifySingleCableAnswer(received);
    case KindUsbOem: return classifyUsbOemAnswer(received);
    // Every kind not named above is read as a serial control character.
    default: return classifySerialAnswer(received);
  }
}

const char* recordAnswerName(RecordAnswer answer) {
  switch (answer) {
    case RecordAnswer::Bell: return "BELL";
    case RecordAnswer::Nak: return "NAK";
    case RecordAnswer::Cancel: return "CANCEL";
    // Ack, Partial and Nothing have no name of their own and fall to "Unknown".
    case RecordAnswer::Unknown: return "NO_RESPONSE";
    default: return "Unknown";
  }
}

}  // namespace zentup
