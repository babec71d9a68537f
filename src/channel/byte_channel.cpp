/*
 * Writes a stream's traffic-log lines and carries the owner's side of StreamShared.
 * dropStaleChunks drains the shared queue and logs the total once. takeChunk swaps the front chunk
 * into the owner's `taken` buffer, which hands `taken`'s old storage back to the queue for the
 * reader. It then appends the chunk to the caller's buffer and dumps it in full.
 */
#include "channel/byte_channel.h"

#include "logging/process_logs.h"

namespace zentup {

namespace {

// Service-port dumps longer than this are cut to their first bytes.
constexpr std::size_t kServiceDumpLimit = 256;

void logDroppedBytes(std::size_t count) {
  Logger& log = trafficLog();
  log.writeToFile(timeStamp());
  log << "Dropped " << count << " stale bytes";
  log.endLine();
}

}  // namespace

void writeTrafficLine(const char* label, int count, const Bytes& bytes, bool truncateLong) {
  Logger& log = trafficLog();
  log.writeToFile(timeStamp());
  log << label << count << "):";
  std::size_t shown = bytes.size();
  // With truncateLong, a 300-byte write logs "Truncated..." and only its first 256 bytes, while
  // the count before it still says 300.
  if (truncateLong && shown > kServiceDumpLimit) {
    log << "Truncated...";
    shown = kServiceDumpLimit;
  }
  log.writeHexBytes(bytes.data(), shown);
  log.endLine();
}

void logLinkFailure(const char* operation, const char* text) {
  trafficLog().line(LevelError) << operation << text;
}

void StreamShared::dropStaleChunks(std::size_t alsoDropped) {
  const std::size_t dropped = received.drain() + alsoDropped;
  if (dropped > 0) logDroppedBytes(dropped);
}

int StreamShared::takeChunk(Bytes& buffer) {
  if (!received.takeFront(taken)) return 0;
  buffer.insert(buffer.end(), taken.begin(), taken.end());
  const int size = static_cast<int>(taken.size());
  writeTrafficLine("Read(", size, taken, false);
  return size;
}

}  // namespace zentup
