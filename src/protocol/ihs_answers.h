#pragma once
// The readers that collect one Information, Health and Statistics answer through a stream,
// one per framing. Each wait for a chunk is bounded by the time-out; the answer as a whole
// by its size and by the time since its first chunk. Owner's thread.

#include <cstdint>

#include "protocol/link.h"
#include "platform/bytes.h"

namespace zentup {

class DeviceStream;

// Raw serial answers: chunks until one holds the end of transmission (0x04).
IhsAnswerEnd readSerialIhsAnswer(DeviceStream& stream, int timeoutMs, Bytes& target);
// Single-cable answers: chunks until one holds the suffix; the frame's prefix, "3", status
// byte and suffix are taken off.
IhsAnswerEnd readSingleCableIhsAnswer(DeviceStream& stream, int timeoutMs, std::uint8_t suffix, Bytes& target);
// USB-OEM answers: reports with a five-byte status header, until the header's last byte is 0.
IhsAnswerEnd readUsbOemIhsAnswer(DeviceStream& stream, int timeoutMs, Bytes& target);

}  // namespace zentup
