#pragma once
// Motorola S-records as the scanner's loader reads them, and as payload builders write them.
// Pure code.
//
// A record is the text "S", the type digit, two hexadecimal digits of byte count n, then
// 2 × n hexadecimal digits: the address (2 bytes for S0, S1, S5, S9; 3 for S2, S6, S8; 4 for
// S3, S7), the data and the checksum, which is the one's complement of the low byte of the
// sum of the count, address and data bytes. S7, S8 and S9 end an image.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace zentup::vscanner {

enum class RecordCheck {
  Valid,
  NotARecord,   // does not start with "S" and a digit, or holds a character that is no hexadecimal digit
  BadCount,     // the count field does not match the length of the record
  BadChecksum,  // the checksum does not match the bytes
};

// Checks one record; `text` may end with a carriage return and a line feed, which are ignored.
RecordCheck checkSRecord(std::string_view text);

// True when `text` starts like an S-record ("S" and a digit).
bool looksLikeSRecord(std::string_view text);

// The record's type digit ('0' to '9'); 0 when `text` is not an S-record.
char sRecordType(std::string_view text);

// True for the types that end an image (S7, S8, S9).
bool isTerminationType(char type);

// The data bytes of a valid record (after its address, without the checksum); nothing when
// the record is not valid.
std::optional<Bytes> sRecordData(std::string_view text);

// A valid record of `type` ('0' to '9') at `address` holding `data`, without a line end.
std::string makeSRecord(char type, std::uint32_t address, const Bytes& data);

// `text` without the carriage returns and line feeds at its end.
std::string_view withoutLineEnd(std::string_view text);

// The bytes seen as text (no copy).
inline std::string_view textOf(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace zentup::vscanner
