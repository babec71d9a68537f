/*
 * Counts what a transfer takes from the payload stream so that a short read can be told from the
 * end. Each block or line advances position_; a read that stops before size_ or meets a bad stream
 * sets failed_, which blocks every later read, and failure() turns it into the logged outcome.
 */
#include "update/payload_reader.h"

#include "logging/process_logs.h"
#include "update/payload_format.h"
#include "update/service_port_transfer.h"
#include "update/update_outcomes.h"

namespace zentup {

std::int64_t payloadReadPosition(std::istream& file) {
  const std::streampos position = file.tellg();
  return position < 0 ? 0 : static_cast<std::int64_t>(position);
}

// The state is saved and cleared so tellg works after an earlier end of file; the position and the
// state are put back afterwards.
std::int64_t payloadFileSize(std::istream& file) {
  const std::ios::iostate state = file.rdstate();
  file.clear();
  const std::streampos position = file.tellg();
  file.seekg(0, std::ios::end);
  const std::streampos end = file.tellg();
  file.clear();
  if (position >= 0) file.seekg(position);
  file.clear(state);
  return end < 0 ? 0 : static_cast<std::int64_t>(end);
}

PayloadReader::PayloadReader(std::istream& file, std::int64_t size)
    : file_(file), size_(size), position_(payloadReadPosition(file)) {}

bool PayloadReader::readBlock(PacketBuffer& packet, std::size_t blockSize) {
  if (failed_) return false;
  const bool read = packet.readBlock(file_, blockSize);
  return accept(read ? packet.dataSize() : 0, blockSize);
}

bool PayloadReader::readRawBlock(Bytes& block, std::size_t blockSize) {
  if (failed_) return false;
  block.resize(blockSize);
  file_.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(blockSize));
  block.resize(static_cast<std::size_t>(file_.gcount()));
  return accept(block.size(), blockSize);
}

// A read stops short only at the end of the file or at a read error; before the size that
// is a failure.
bool PayloadReader::accept(std::size_t count, std::size_t requested) {
  position_ += static_cast<std::int64_t>(count);
  // With a size of 1000 at position 900, a 512-byte request that gets 100 reaches 1000 and
  // succeeds; the same 100 at position 500 stops at 600 and fails.
  if (file_.bad() || (count < requested && position_ < size_)) {
    failed_ = true;
    return false;
  }
  return count > 0;
}

bool PayloadReader::readLine(std::string& line, std::size_t longest) {
  if (failed_) return false;
  const PayloadLine read = readPayloadLine(file_, line, longest);
  // An overlong line took one byte more than it holds; a line read took its line feed
  // unless it ended the file.
  const bool fed = read == PayloadLine::Overlong || (read == PayloadLine::Read && !file_.eof());
  // The line feed is counted only when one was taken, so a last line without one adds just its own
  // bytes.
  position_ += static_cast<std::int64_t>(line.size()) + (fed ? 1 : 0);
  if (read == PayloadLine::Overlong) overlongLimit_ = longest;
  // A line that ended at the stream's end before the counted size means the stream ended early.
  if (file_.bad() || read == PayloadLine::Overlong || (!fed && position_ < size_)) {
    failed_ = true;
    return false;
  }
  return read == PayloadLine::Read;
}

Outcome PayloadReader::failure() const {
  std::string text =
      "Payload read failed after " + std::to_string(position_) + " of " + std::to_string(size_) + " bytes";
  if (overlongLimit_ != 0) text += ": a line is longer than " + std::to_string(overlongLimit_) + " bytes";
  trafficLog().error(text);
  return {kCodeUpdateFailed, text};
}

}  // namespace zentup
