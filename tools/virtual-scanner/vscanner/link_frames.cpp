/*
 * Builds and reads the byte layouts of the single-cable and ServicePort links. A frame or packet
 * is assembled around the content, and its check byte is computed over what has already been
 * pushed, so the check always comes last.
 */
#include "vscanner/link_frames.h"

namespace zentup::vscanner {

std::uint8_t blockCheckOf(const Bytes& bytes, std::size_t from) {
  std::uint8_t check = 0;
  for (std::size_t i = from; i < bytes.size(); ++i) check ^= bytes[i];
  return check;
}

Bytes singleCableFrame(std::uint8_t prefix, const Bytes& content, std::uint8_t suffix, bool blockCheck) {
  Bytes frame;
  frame.reserve(content.size() + 3);
  frame.push_back(prefix);
  frame.insert(frame.end(), content.begin(), content.end());
  frame.push_back(suffix);
  // Starting at index 1 skips the prefix, so the check covers the content and the suffix. For
  // example, content 0x33 with suffix 0x0D gives 0x33 ^ 0x0D = 0x3E.
  if (blockCheck) frame.push_back(blockCheckOf(frame, 1));
  return frame;
}

std::uint8_t servicePortChecksum(const Bytes& bytes) {
  std::uint8_t sum = 0;
  for (std::uint8_t byte : bytes) sum = static_cast<std::uint8_t>(sum + byte);
  // The cast wraps 0x100 - 0 to 0. A sum of 0x05 gives 0xFB, and 0x05 + 0xFB = 0x100, which is 0
  // modulo 256.
  return static_cast<std::uint8_t>(0x100 - sum);
}

Bytes servicePortPacket(std::uint8_t lead, const Bytes& content) {
  // The length counts the content plus the trailing checksum byte, but not the five header bytes.
  const auto length = static_cast<std::uint32_t>(content.size() + 1);
  Bytes packet{lead,
               static_cast<std::uint8_t>(length >> 24),
               static_cast<std::uint8_t>(length >> 16),
               static_cast<std::uint8_t>(length >> 8),
               static_cast<std::uint8_t>(length)};
  packet.insert(packet.end(), content.begin(), content.end());
  // The checksum is taken over the lead, the length field and the content together.
  packet.push_back(servicePortChecksum(packet));
  return packet;
}

std::uint32_t servicePortLength(ByteView packet) {
  return (static_cast<std::uint32_t>(packet[1]) << 24) | (static_cast<std::uint32_t>(packet[2]) << 16) |
         (static_cast<std::uint32_t>(packet[3]) << 8) | static_cast<std::uint32_t>(packet[4]);
}

}  // namespace zentup::vscanner
