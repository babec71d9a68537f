#pragma once
// A traffic log of one zentup run, read back as the conversation the scanner took part in:
// every write of the program ("Wrote(N): ..."), and after it what the scanner answered
// ("Read(N): ..." pieces, with the gaps between their time stamps) until the next write.
//
//   12:07:20:554 Wrote(1): 69
//   12:07:20:565 Read(32): 02 4D 48 ...
//   12:07:20:565 Read(31): 03 02 42 ...
//   12:07:21:100 Dropped 3 stale bytes     late bytes of the answer before: a piece of 3
//
// A write answered by nothing is one the scanner kept silent on (the program's time-out).
// The openings of a run (the scanner endpoint for the query, the flash endpoint for the
// update, the query after the restart) are numbered: a new one starts at "Opening Flash
// Endpoint" and after "Waiting for the device to come back online.".
//
// A dump may show fewer bytes than were written (a long ServicePort block: "Truncated..."
// and its first bytes) or more (a write cut short: the count is what went out).

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace zentup::vscanner {

struct LoggedPiece {
  Bytes bytes;
  std::chrono::milliseconds gap{0};  // after the write, or after the piece before
  bool stale = false;                // "Dropped N stale bytes": N bytes whose values the log lost
};

struct LoggedWrite {
  std::size_t lineNumber = 0;  // 1 for the file's first line
  std::string line;            // the log line, for reports
  int opening = 0;
  std::size_t count = 0;       // bytes that went out
  Bytes shown;                 // bytes the dump shows
  std::vector<LoggedPiece> answer;

  // On USB-OEM the count holds the report-ID byte that goes before the dumped bytes and
  // that the scanner does not see as part of the request: `uncounted` is 1 there, else 0.
  // The size of the request the scanner sees.
  std::size_t sentSize(std::size_t uncounted = 0) const { return count > uncounted ? count - uncounted : 0; }
  // The bytes that went out as far as the log tells them.
  Bytes knownBytes(std::size_t uncounted = 0) const;
  // Whether `bytes` is this write: sentSize() bytes beginning with the known ones.
  bool matches(const Bytes& bytes, std::size_t uncounted = 0) const;
  // Whether `bytes` begins with this whole write (and perhaps goes on with the next ones).
  bool isStartOf(const Bytes& bytes, std::size_t uncounted = 0) const;
  // Whether `bytes` may still grow into this write.
  bool mayBecome(const Bytes& bytes, std::size_t uncounted = 0) const;
  // The answer's bytes joined, without the stale ones.
  Bytes answerBytes() const;
};

struct FieldLog {
  std::vector<LoggedWrite> writes;
};

// Reads a traffic log's text; lines that are neither writes, reads, dropped bytes nor
// opening marks are passed over. Returns an error text naming the line, empty on success.
std::string parseFieldLog(const std::string& text, FieldLog& log);
std::string readFieldLogFile(const std::string& path, FieldLog& log);

}  // namespace zentup::vscanner
