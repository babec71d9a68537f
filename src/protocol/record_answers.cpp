#include "protocol/record_answers.h"

namespace zentup {

int classifySerialAnswer(const Bytes& received) {
  if (received.empty()) return AnswerUnknown;
  switch (received.front()) {
    case AnswerAck:
    case AnswerBell:
    case AnswerNak:
    case AnswerCancel: return received.front();
    default: return AnswerUnknown;
  }
}

// A single-cable answer is a frame; its status digit sits at index 3.
int classifySingleCableAnswer(const Bytes& received) {
  if (received.size() < 5) return AnswerPartial;
  switch (received[3]) {
    case '0': return AnswerAck;
    case '1': return AnswerNak;
    case '2':
    case '3': return AnswerBell;
    default: return AnswerNothing;
  }
}

int classifyUsbOemAnswer(const Bytes& received) {
  const std::uint8_t status = received.empty() ? 0 : received.front();
  if (status == 3) return AnswerAck;
  if (status & 0x40) return AnswerBell;
  if (status & 0x80) return AnswerNak;
  if (status != 0) return AnswerNothing;
  return AnswerUnknown;
}

int classifyRecordAnswer(DeviceKind kind, const Bytes& received) {
  switch (kind) {
    case KindSingleCable:
    case KindSingleCableCom: return classifySingleCableAnswer(received);
    case KindUsbOem: return classifyUsbOemAnswer(received);
    default: return classifySerialAnswer(received);
  }
}

const char* recordAnswerName(int answer) {
  switch (answer) {
    case AnswerBell: return "BELL";
    case AnswerNak: return "NAK";
    case AnswerCancel: return "CANCEL";
    case AnswerUnknown: return "NO_RESPONSE";
    default: return "Unknown";
  }
}

}  // namespace zentup
