/*
 * Writes link traffic into the traffic log. Each dump line carries a time stamp, a label closed by
 * the count and "):", and the bytes in hexadecimal. StreamShared either moves received chunks, one
 * per call, into a caller's buffer and logs each one, or drains the stale ones and logs only how
 * many bytes were dropped.
 */
#include "links/link_io.h"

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
  // Cutting happens only when truncateLong is set. A 300-byte dump then shows the "Truncated..."
  // marker and its first 256 bytes, while the count after the label stays whatever the caller
  // passed.
  if (truncateLong && shown > kServiceDumpLimit) {
    log << "Truncated...";
    shown = kServiceDumpLimit;
  }
  log.writeHexBytes(bytes.data(), shown);
  log.endLine();
}

void logLinkFailure(const char* operation, const char* text) {
  trafficLogAt(LevelError) << operation << text;
  trafficLog().endLine();
}

void StreamShared::dropStaleChunks() {
  const std::size_t dropped = received.drain();
  if (dropped > 0) logDroppedBytes(dropped);
}

int StreamShared::takeChunk(Bytes& buffer) {
  std::optional<Bytes> chunk = received.takeFront();
  // With no chunk waiting, the call returns 0 and leaves buffer untouched.
  if (!chunk) return 0;
  buffer.insert(buffer.end(), chunk->begin(), chunk->end());
  const int size = static_cast<int>(chunk->size());
  writeTrafficLine("Read(", size, *chunk, false);
  return size;
}

}  // namespace zentup
