#pragma once
// What a payload file is, judged by its name, how long its lines may be, and how the
// hexadecimal digits inside its records are read.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

#include "core/payload_type.h"

namespace zentup {

// The extension with its dot, raised to upper case, compared exactly: "a.s37" is ".S37",
// while "a.S3" and "a.S370" are unknown.
UpdateType updateTypeOf(const std::string& path);

// The longest line of a valid payload, line feed included. An S-record holds at most 255
// counted bytes: "S", the type, two count digits, 2 x 255 digits and CR LF. A USB-OEM line
// puts a 4-byte header in front of such a line, and the first one also the 8-byte product
// id prefix.
inline constexpr std::size_t kLongestSRecordLine = 2 * 255 + 6;
inline constexpr std::size_t kLongestUsbOemLine = 8 + 4 + kLongestSRecordLine;

// The longest valid line of a payload of the type: a ".DAT" file holds USB-OEM lines, every
// other type is read as S-records (a package sent line by line is held to the same bound).
std::size_t longestPayloadLine(UpdateType type);

// How reading one payload line ended.
enum class PayloadLine {
  Read,      // a line, with its line feed taken, or the last line of the file without one
  End,       // nothing was left to read, or reading failed (`line` holds what came before)
  Overlong,  // the line is longer than any valid one; the rest of it is left unread
};

// The next line of `in` into `line`, without its line feed (a carriage return before it
// stays). A line may take `longest` bytes with its line feed, the last line of the file
// `longest` without one. At most `longest` + 1 bytes are taken, so that a file that is one
// endless line costs no more than a valid line. Whether a line feed was taken shows in
// `in.eof()`: a line that ended at the end of the file set it.
PayloadLine readPayloadLine(std::istream& in, std::string& line, std::size_t longest);

// The value of one hexadecimal digit byte: "0".."9", "A".."F", "a".."f" as usual, and a
// raw byte 0..15 as itself (product ids may be stored as four raw nibbles). -1 for any
// other byte.
int decodeHexDigit(std::uint8_t byte);

}  // namespace zentup
