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
#include <istream>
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
  // The banner line ("zentup version ...") when the text begins with the run header zentup
  // writes at the head of each log (after an optional UTF-8 byte-order mark: an empty line,
  // the banner and "Operating System: ..."); empty when it does not.
  std::string banner;
};

// The longest line the reader takes, counting the bytes before its line feed. The longest
// line of a traffic log is its command line, which the system bounds: on Linux the arguments
// and the environment together take at most 6 MiB, on Windows a command line at most 32767
// characters. A dump holds far less: a write is at most an S-record line of 516 bytes in the
// frame of its link, a ServicePort dump shows at most 256 bytes and a read is at most a
// 65-byte HID report, so a dump line stays under 2 KiB. A longer line is no traffic log's.
inline constexpr std::size_t kLongestFieldLogLine = 8 * 1024 * 1024;

// Reads a traffic log's text; lines that are neither writes, reads, dropped bytes nor
// opening marks are passed over. Returns an error text naming the line, empty on success;
// a line longer than kLongestFieldLogLine is an error. The text needs no run header and
// may hold no write: pieces of a log are read too.
std::string parseFieldLog(const std::string& text, FieldLog& log);
// The same from a stream, line by line: a line longer than kLongestFieldLogLine ends the
// reading with an error naming its number and the bound, without reading the rest of it.
std::string readFieldLog(std::istream& in, FieldLog& log);

// A traffic log file as the replay takes it. Refused with an error text that names the path:
// anything but a regular file (a folder, a FIFO, a device such as /dev/zero: none is opened),
// an empty file, a file that does not begin with the run header (see FieldLog::banner), one
// with a line longer than kLongestFieldLogLine, and a log that holds no write to replay.
std::string readFieldLogFile(const std::string& path, FieldLog& log);

}  // namespace zentup::vscanner
