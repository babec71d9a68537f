#pragma once
// Pieces shared by the transfers that stream the payload file over a ServicePort: the
// block size, one reused buffer holding the packet (or the raw block) that goes out next,
// the opening of a transfer's stream, the loop of acknowledged blocks and the line that
// announces the installation. The payload is never held whole: one block buffer, reused
// from the first block to the last, carries it through.

#include <cstddef>
#include <cstdint>
#include <istream>

#include "devices/device.h"
#include "platform/bytes.h"
#include "core/outcome.h"

namespace zentup {

class DeviceStream;
class DeviceUpdater;

// The payload bytes of one block: the device's ServicePort buffer size less 9 when that
// size is greater than 9, else the size itself, and never less than 1 (a scanner that
// announces no buffer at all still gets its payload, a byte at a time). A device without
// ServicePort parameters counts with the default buffer of 200000 bytes.
std::size_t servicePortBlockSize(Device& device);

// One ServicePort packet (81, length, command, data, checksum) built in place: the data is
// read straight into the packet, and the buffer keeps its capacity from one packet to the
// next, so a transfer allocates once however large its payload is.
class PacketBuffer {
 public:
  explicit PacketBuffer(const Bytes& command) : command_(command) {}

  // Reads up to `blockSize` bytes of the file as the packet's data. False, leaving no
  // packet, when nothing could be read.
  bool readBlock(std::istream& file, std::size_t blockSize);
  // The packet with these bytes as data.
  void assign(const char* data, std::size_t size);

  const Bytes& packet() const { return packet_; }
  std::size_t dataSize() const;
  const std::uint8_t* data() const;

 private:
  std::uint8_t* prepare(std::size_t dataSize);
  void finish(std::size_t dataSize);

  Bytes command_;
  Bytes packet_;
};

// "Opening Flash Endpoint ..." on the traffic log, the flash endpoint, and the reader woken
// when it opened. Returns the opening's outcome.
Outcome openTransferStream(DeviceStream& stream);

// "\nFirmware uploaded. Installing..." as a line on the traffic log at level 0 (so also on
// the console).
void announceInstalling();

// How the blocks of the payload went.
struct BlockRun {
  Outcome outcome;             // an exchange that failed (124, 133), or the payload read short (122)
  bool refused = false;        // a block was answered with something other than 0x06
  bool cancelled = false;      // the run was cancelled: no more blocks were sent
  std::int64_t resumeAt = -1;  // refused S-records: where the first line not wholly acknowledged starts
};

// Modes 1 and 2: "Begin updating device ...", then the payload file from its read position
// in packets of command 06 10 01, one block each, each answer awaited for "HDLTimeout". An
// acknowledged block moves the progress bar by its bytes. Stops at the end of the file, at
// a failed exchange, at the first refusal, or where the file could not be read on to its
// loaded size (the block that ran into that is not sent), or before the next block once the
// run is cancelled (the first block counts as the start of the transfer: a cancel before it
// gives outcome 135 "Cancelled." with nothing sent). For an S-record payload the start of the first
// line that was not acknowledged whole is kept, so that a transfer line by line can take
// over from there.
BlockRun sendPayloadBlocks(DeviceUpdater& updater, DeviceStream& stream);

}  // namespace zentup
