#pragma once
// Framing of the two links that wrap every command: single-cable frames (prefix, "3",
// command body, data, suffix, optional block check) and ServicePort packets (0x81, a
// four-byte length, command, data, checksum). The builders and the packet inspection are
// pure; servicePortExchange talks through a stream.

#include <cstdint>
#include <map>

#include "devices/device.h"
#include "platform/bytes.h"
#include "core/outcome.h"

namespace zentup {

class DeviceStream;

// Numbers of the single-cable commands.
enum SingleCableCommand : int {
  ScReset = 1,
  ScInformation = 3,
  ScHealth = 4,
  ScStatistics = 5,
  ScRecord = 6,
  ScEnable = 7,
  ScAttachedInformation = 8,
  ScAttachedHealth = 9,
  ScAttachedStatistics = 10,
};

// The command bodies of the single-cable link by number; built once, on first use, and
// shared. Bodies 8 to 10 end with a placeholder that the frame replaces by the device index.
class SingleCableCommandTable {
 public:
  static const SingleCableCommandTable& instance();
  // Null when the number names no command.
  const Bytes* body(int number) const;

 private:
  SingleCableCommandTable();
  std::map<int, Bytes> bodies_;
};

// prefix, 0x33, body (with "0" + deviceIndex as its last byte for commands 8 to 10), data,
// suffix, and with blockCheck the exclusive-or of everything after the prefix. Empty when
// the number names no command.
Bytes SingleCableFrame(int command, const SingleCableParameters& parameters, int deviceIndex,
                       const Bytes& data = {});
// The same written into `frame`, whose bytes are replaced and whose capacity is kept, so
// that a caller sending many frames reuses one buffer. `frame` is left empty when the
// number names no command.
void buildSingleCableFrame(Bytes& frame, int command, const SingleCableParameters& parameters,
                           int deviceIndex, const Bytes& data);
// The same with prefix, suffix and block check of the device; empty for a device without
// single-cable parameters.
Bytes SingleCableFrame(int command, Device& device, int deviceIndex, const Bytes& data = {});

// 0x81, length (command + data + checksum, four bytes, most significant first), command,
// data, and the checksum that makes all bytes add up to 0 modulo 256.
Bytes ServicePortPacket(const Bytes& command, const Bytes& data = {});

// A received packet is complete when it has at least 5 bytes and exactly length + 5.
bool servicePortPacketComplete(const Bytes& packet);
// Complete, and its last byte is the checksum of the bytes before it.
bool servicePortPacketValid(const Bytes& packet);
// The bytes between the length field and the checksum of a complete, valid packet longer
// than 6 bytes; empty otherwise.
Bytes servicePortPayload(const Bytes& packet);

// Owner's thread. Writes the packet and collects the answer into `response`: one byte that
// is not 0x82 (0x06 acknowledges, 0x16 is SYN), or a reply packet until its length is
// reached, each wait bounded by `timeoutMs`. Bytes after the packet in its last chunk are
// dropped (and the traffic log says so); a length field above "ServicePortBufferSize"
// ends the exchange as soon as the five header bytes are in. 124 when the packet was not written whole,
// 133 "response empty" when nothing came; a partial packet is returned as it is.
Outcome servicePortExchange(DeviceStream& stream, const Bytes& packet, int timeoutMs,
                            Bytes& response);

}  // namespace zentup
