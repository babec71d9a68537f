#pragma once
// Byte layouts of the framed links, shared by the framers that read the program's requests
// and by whoever builds the scanner's answers.
//
// Single-cable frame: prefix, "3", command body, data, suffix, and, when the block check is
// on, the exclusive-or of every byte after the prefix up to and including the suffix.
// ServicePort packet: a lead byte (0x81 from the program, 0x82 from the scanner), a 4-byte
// big-endian length L of what follows, command and data, and a checksum that makes the
// sum of all bytes 0 modulo 256.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/bytes.h"

namespace zentup::vscanner {

// A read-only look at received bytes.
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kSyn = 0x16;
inline constexpr std::uint8_t kServicePortRequestLead = 0x81;
inline constexpr std::uint8_t kServicePortReplyLead = 0x82;
inline constexpr std::size_t kServicePortHeaderSize = 5;

// Exclusive-or of `bytes` from index `from` on.
std::uint8_t blockCheckOf(const Bytes& bytes, std::size_t from);

// A complete single-cable frame around `content` (the "3", body and data).
Bytes singleCableFrame(std::uint8_t prefix, const Bytes& content, std::uint8_t suffix, bool blockCheck);

// The byte that makes the sum of `bytes` and itself 0 modulo 256.
std::uint8_t servicePortChecksum(const Bytes& bytes);

// A complete ServicePort packet with the given lead byte around `content` (command and data).
Bytes servicePortPacket(std::uint8_t lead, const Bytes& content);

// The length field of a packet whose first five bytes are present.
std::uint32_t servicePortLength(ByteView packet);

}  // namespace zentup::vscanner
