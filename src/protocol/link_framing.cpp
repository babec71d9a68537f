/*
 * Builds and parses two framings. Single-cable frames are a command body from a fixed table
 * between the device's prefix and suffix, with an optional XOR block check. ServicePort packets
 * are a start byte, a four-byte big-endian length, command and data, and a checksum.
 * servicePortExchange writes one packet and gathers reply chunks until replyState sees a whole
 * packet, dropping any trailing bytes. The command table is built once on first use and shared.
 */
#include "protocol/link_framing.h"

#include <algorithm>

#include "protocol/protocol_bytes.h"
#include "logging/process_logs.h"
#include "channel/device_stream.h"

namespace zentup {

namespace {

constexpr std::uint8_t kSingleCableMarker = 0x33;  // "3"
constexpr std::size_t kPacketHeaderSize = 5;        // start byte and length field

// Returns the byte that brings the 8-bit sum of the range to zero: 81 00 00 00 03 00 1A sums to
// 0x9E, and 0x100 - 0x9E gives 0x62; a sum of 0 gives 0 after the cast.
std::uint8_t checksumOf(Bytes::const_iterator begin, Bytes::const_iterator end) {
  std::uint8_t sum = 0;
  for (auto byte = begin; byte != end; ++byte) sum = static_cast<std::uint8_t>(sum + *byte);
  return static_cast<std::uint8_t>(0x100 - sum);
}

// Reads bytes 1 to 4 as a big-endian count of the bytes after the header (00 00 00 03 gives 3);
// the packet must hold at least five bytes.
std::uint64_t lengthField(const Bytes& packet) {
  std::uint64_t length = 0;
  for (std::size_t i = 1; i < kPacketHeaderSize; ++i) length = (length << 8) | packet[i];
  return length;
}

// What follows a whole reply packet in its last chunk belongs to no request.
void dropAfterPacket(Bytes& response, std::size_t packetSize) {
  // Called only for a Longer reply, so the response is never shorter than packetSize.
  const std::size_t extra = response.size() - packetSize;
  response.resize(packetSize);
  Logger& log = trafficLog();
  log.writeToFile(timeStamp());
  log << "Dropped " << extra << " bytes after the packet";
  log.endLine();
}

enum class ReplyState { Incomplete, Whole, Longer, Unacceptable };

// `longestReply`: the longest reply a host buffer takes ("ServicePortBufferSize").
ReplyState replyState(const Bytes& response, std::uint64_t longestReply) {
  // With length field 3, a 7-byte reply is Incomplete, 8 is Whole and 10 is Longer; a length over
  // longestReply is Unacceptable as soon as the header is in.
  if (response.size() < kPacketHeaderSize) return ReplyState::Incomplete;
  const std::uint64_t length = lengthField(response);
  if (length > longestReply) return ReplyState::Unacceptable;
  const std::uint64_t whole = length + kPacketHeaderSize;
  if (response.size() < whole) return ReplyState::Incomplete;
  return response.size() == whole ? ReplyState::Whole : ReplyState::Longer;
}

bool needsDeviceIndex(int command) {
  // The attached-device commands, whose last body byte is overwritten by the device index digit.
  return command >= ScAttachedInformation && command <= ScAttachedStatistics;
}

}  // namespace

SingleCableCommandTable::SingleCableCommandTable()
    : bodies_{
          {ScReset, {0x32, 0x31}},
          {ScInformation, {0x70, 0x3C}},
          {ScHealth, {0x70, 0x3D}},
          {ScStatistics, {0x70, 0x3E}},
          {ScRecord, {0x70, 0x30}},
          {ScEnable, {0x32, 0x33}},
          {ScAttachedInformation, {0x70, 0x40, 0x30, 0x32, 0x69, 0x30}},
          {ScAttachedHealth, {0x70, 0x40, 0x30, 0x32, 0x68, 0x30}},
          {ScAttachedStatistics, {0x70, 0x40, 0x30, 0x32, 0x73, 0x30}},
      } {}

const SingleCableCommandTable& SingleCableCommandTable::instance() {
  static const SingleCableCommandTable table;
  return table;
}

const Bytes* SingleCableCommandTable::body(int number) const {
  const auto found = bodies_.find(number);
  // Null for an unknown command number, which buildSingleCableFrame turns into an empty frame.
  return found == bodies_.end() ? nullptr : &found->second;
}

Bytes SingleCableFrame(int command, const SingleCableParameters& parameters, int deviceIndex,
                       const Bytes& data) {
  Bytes frame;
  buildSingleCableFrame(frame, command, parameters, deviceIndex, data);
  return frame;
}

void buildSingleCableFrame(Bytes& frame, int command, const SingleCableParameters& parameters,
                           int deviceIndex, const Bytes& data) {
  // Cleared first so a reused buffer never keeps an earlier frame, while its capacity stays.
  frame.clear();
  const Bytes* body = SingleCableCommandTable::instance().body(command);
  if (body == nullptr) return;
  frame.push_back(parameters.prefix);
  frame.push_back(kSingleCableMarker);
  frame.insert(frame.end(), body->begin(), body->end());
  // Replaces, not appends: index 3 turns the last body byte into '3'.
  if (needsDeviceIndex(command)) frame.back() = static_cast<std::uint8_t>('0' + deviceIndex);
  frame.insert(frame.end(), data.begin(), data.end());
  frame.push_back(parameters.suffix);
  if (parameters.blockCheck) {
    std::uint8_t check = 0;
    // The XOR runs from the byte after the prefix through the suffix, so the prefix is left out.
    for (auto byte = frame.begin() + 1; byte != frame.end(); ++byte) check ^= *byte;
    frame.push_back(check);
  }
}

Bytes SingleCableFrame(int command, Device& device, int deviceIndex, const Bytes& data) {
  const SingleCableParameters* parameters = device.singleCableParameters();
  if (parameters == nullptr) return {};
  return SingleCableFrame(command, *parameters, deviceIndex, data);
}

Bytes ServicePortPacket(const Bytes& command, const Bytes& data) {
  // Counts command, data and the checksum byte but not the five header bytes: command 00 1A
  // without data gives 3.
  const std::uint32_t length = static_cast<std::uint32_t>(command.size() + data.size() + 1);
  Bytes packet{kServicePortHostPacket,
               static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
               static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  packet.insert(packet.end(), command.begin(), command.end());
  packet.insert(packet.end(), data.begin(), data.end());
  packet.push_back(checksumOf(packet.begin(), packet.end()));
  return packet;
}

bool servicePortPacketComplete(const Bytes& packet) {
  if (packet.size() < kPacketHeaderSize) return false;
  // Only an exact length counts; a buffer longer than its length field says is not complete.
  return packet.size() == lengthField(packet) + kPacketHeaderSize;
}

bool servicePortPacketValid(const Bytes& packet) {
  // A header alone (length 0) has no checksum byte and is invalid.
  if (!servicePortPacketComplete(packet) || packet.size() == kPacketHeaderSize) return false;
  return packet.back() == checksumOf(packet.begin(), packet.end() - 1);
}

Bytes servicePortPayload(const Bytes& packet) {
  // Six bytes is a header and checksum only, so such a packet has no payload.
  if (!servicePortPacketValid(packet) || packet.size() <= 6) return {};
  return Bytes(packet.begin() + kPacketHeaderSize, packet.end() - 1);
}

Outcome servicePortExchange(DeviceStream& stream, const Bytes& packet, int timeoutMs,
                            Bytes& response) {
  // A short write fails as well as an empty one.
  if (stream.BytesWrite(packet) < static_cast<int>(packet.size())) {
    return {kCodeWriteFailed, "Unable to write data to device."};
  }
  response.clear();
  // Each read appends a chunk; the loop ends on silence, on a foreign first byte, or once the
  // reply is whole, longer or unacceptable.
  while (stream.BytesRead(timeoutMs, response) > 0) {
    if (response.front() != kServicePortReplyPacket) break;
    const ReplyState state = replyState(response, stream.settings().servicePortBufferSize);
    if (state == ReplyState::Incomplete) continue;
    // A length that no buffer takes ends the exchange at once, with the packet incomplete.
    if (state == ReplyState::Longer) dropAfterPacket(response, lengthField(response) + kPacketHeaderSize);
    break;
  }
  // Only an empty response is an error; a foreign, incomplete or unacceptable reply still returns
  // success, so success does not mean the response is a valid packet.
  if (response.empty()) return {kCodeResponseEmpty, "response empty"};
  return {};
}

}  // namespace zentup
