/*
 * Parses and builds S-record text. checkSRecord strips line ends, turns the hex after the type
 * into bytes, and checks the count and the checksum. sRecordData reuses that check before cutting
 * out the data. makeSRecord builds the byte list the same way and writes it in upper-case hex, so
 * its output passes checkSRecord.
 */
#include "vscanner/srecord.h"

namespace zentup::vscanner {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int hexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

// The bytes of the hexadecimal text after the type (count, address, data, checksum).
std::optional<Bytes> recordBytes(std::string_view record) {
  // An odd text length would leave half a byte after the two-character "S" and type.
  if (record.size() % 2 != 0) return std::nullopt;
  Bytes bytes;
  bytes.reserve((record.size() - 2) / 2);
  for (std::size_t i = 2; i < record.size(); i += 2) {
    const int high = hexValue(record[i]);
    const int low = hexValue(record[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

// Any type digit not listed, S4 included, gets a 2-byte address.
std::size_t addressSize(char type) {
  switch (type) {
    case '2':
    case '6':
    case '8': return 3;
    case '3':
    case '7': return 4;
    default: return 2;
  }
}

void appendHex(std::string& text, std::uint8_t byte) {
  text.push_back(kHexDigits[byte >> 4]);
  text.push_back(kHexDigits[byte & 0x0F]);
}

}  // namespace

std::string_view withoutLineEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

bool looksLikeSRecord(std::string_view text) { return text.size() >= 2 && text[0] == 'S' && text[1] >= '0' && text[1] <= '9'; }

char sRecordType(std::string_view text) { return looksLikeSRecord(text) ? text[1] : 0; }

bool isTerminationType(char type) { return type == '7' || type == '8' || type == '9'; }

RecordCheck checkSRecord(std::string_view text) {
  const std::string_view record = withoutLineEnd(text);
  // Fewer than four characters leave no count byte.
  if (!looksLikeSRecord(record) || record.size() < 4) return RecordCheck::NotARecord;
  const std::optional<Bytes> bytes = recordBytes(record);
  if (!bytes) return RecordCheck::NotARecord;
  // The count must equal the number of bytes after it, and those bytes must hold at least the
  // address and checksum. For S2 that is 3 + 1.
  if (bytes->front() + 1u != bytes->size() || bytes->size() < addressSize(record[1]) + 2) return RecordCheck::BadCount;
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i + 1 < bytes->size(); ++i) sum = static_cast<std::uint8_t>(sum + (*bytes)[i]);
  // For "S1041234AB0A", 04 + 12 + 34 + AB sums to F5, whose complement 0A matches the last byte.
  return static_cast<std::uint8_t>(~sum) == bytes->back() ? RecordCheck::Valid : RecordCheck::BadChecksum;
}

std::optional<Bytes> sRecordData(std::string_view text) {
  if (checkSRecord(text) != RecordCheck::Valid) return std::nullopt;
  const std::string_view record = withoutLineEnd(text);
  const Bytes bytes = *recordBytes(record);
  // Skips the count byte and the address. In the example above the data starts at index 3 and
  // holds AB.
  const std::size_t start = 1 + addressSize(record[1]);
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end() - 1);
}

std::string makeSRecord(char type, std::uint32_t address, const Bytes& data) {
  const std::size_t size = addressSize(type);
  Bytes bytes{static_cast<std::uint8_t>(size + data.size() + 1)};
  // Only the low address bytes are written, high byte first: 0x1234 in S1 gives 12 34.
  for (std::size_t i = size; i > 0; --i) bytes.push_back(static_cast<std::uint8_t>(address >> (8 * (i - 1))));
  bytes.insert(bytes.end(), data.begin(), data.end());
  std::uint8_t sum = 0;
  for (std::uint8_t byte : bytes) sum = static_cast<std::uint8_t>(sum + byte);
  bytes.push_back(static_cast<std::uint8_t>(~sum));
  // hexValue accepts lower case, but the output is always upper case.
  std::string text{'S', type};
  for (std::uint8_t byte : bytes) appendHex(text, byte);
  return text;
}

}  // namespace zentup::vscanner
