#pragma once
// The counted reading of a payload file that a transfer streams (ServicePort bulk, package
// and lines, USB-OEM alternative). The reader knows the file's size from when it was loaded
// and counts every byte it takes, so a transfer can tell a payload read whole from one that
// stopped short: a read error, or a file that shrank while it was read. A block or line
// that runs into such an early end is kept back, so nothing of a short payload is sent
// after the point where it failed, and the transfer ends without its end, install or
// complete command.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

#include "platform/bytes.h"
#include "core/outcome.h"

namespace zentup {

class PacketBuffer;

// The size of the file in bytes; its read position and state are kept. 0 when it cannot
// be told.
std::int64_t payloadFileSize(std::istream& file);

// Where the next read of the file starts; 0 when it cannot be told.
std::int64_t payloadReadPosition(std::istream& file);

class PayloadReader {
 public:
  // Reads `file` on from its read position; `size` is the file's size when it was loaded.
  PayloadReader(std::istream& file, std::int64_t size);

  // Up to `blockSize` bytes as the packet's data. False at the end of the payload, and when
  // reading failed (failed() tells which); the packet is not to be sent then.
  bool readBlock(PacketBuffer& packet, std::size_t blockSize);
  // The same into `block`, whose capacity is kept.
  bool readRawBlock(Bytes& block, std::size_t blockSize);
  // The next line without its line feed (a carriage return before it stays), of at most
  // `longest` bytes with its line feed (readPayloadLine). False at the end of the payload
  // and when reading failed; a longer line is a failed read, of which no more is read.
  bool readLine(std::string& line, std::size_t longest);

  // Bytes of the file behind the read position, counted from the file's start.
  std::int64_t position() const { return position_; }
  std::int64_t size() const { return size_; }
  // Whether the position has reached the size: the line just read is the payload's last.
  bool atEnd() const { return position_ >= size_; }
  // Reading stopped before the end of the payload.
  bool failed() const { return failed_; }

  // Writes "Payload read failed after N of M bytes" (followed by ": a line is longer than
  // L bytes" when a line was too long) as an error line to the traffic log and returns
  // outcome 122 with that text.
  Outcome failure() const;

 private:
  // Counts `count` bytes read for a request of `requested`; false when the read failed or
  // ended before the size.
  bool accept(std::size_t count, std::size_t requested);

  std::istream& file_;
  std::int64_t size_;
  std::int64_t position_;
  bool failed_ = false;
  std::size_t overlongLimit_ = 0;  // the bound a line overran; 0 when none did
};

}  // namespace zentup
