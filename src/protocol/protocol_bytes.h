#pragma once
// The bytes the scanner protocols give a meaning to, named once for every link.

#include <cstdint>

namespace zentup {

// Serial control characters: the record answers, the end of an IHS answer, the busy
// answer of the ServicePort.
inline constexpr std::uint8_t kEndOfTransmission = 0x04;  // EOT: an IHS answer is complete
inline constexpr std::uint8_t kAck = 0x06;                // accepted
inline constexpr std::uint8_t kBell = 0x07;               // refused for good
inline constexpr std::uint8_t kNak = 0x15;                // send again
inline constexpr std::uint8_t kSyn = 0x16;                // not ready: ask once more
inline constexpr std::uint8_t kCancel = 0x18;             // start over from the first record

// ServicePort packets: the first byte of a packet the host sends and of a reply packet.
inline constexpr std::uint8_t kServicePortHostPacket = 0x81;
inline constexpr std::uint8_t kServicePortReplyPacket = 0x82;

}  // namespace zentup
