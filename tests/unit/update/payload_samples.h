#pragma once
// Payload texts for the loader tests: S-record lines and USB-OEM record lines.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace zentup::test {

inline std::string twoHexDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof(text), "%02X", value & 0xFF);
  return text;
}

// "S3", the count n and 2 x n digits, without line end (2 x n + 4 characters).
inline std::string sRecord(int count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string record = "S3" + twoHexDigits(count);
  for (int i = 0; i < 2 * count; ++i) record.push_back(digits[(i * 7) % 16]);
  return record;
}

// A USB-OEM line: a 4-byte header whose first byte counts the bytes after it, then the
// given S-record text with its line end.
inline std::string oemLine(const std::string& recordWithLineEnd) {
  return std::string(1, static_cast<char>(recordWithLineEnd.size())) + std::string(3, '\0') +
         recordWithLineEnd;
}

// The first USB-OEM line: four product-id bytes, four further bytes, then a USB-OEM line.
inline std::string oemFirstLine(const std::string& productId, const std::string& recordWithLineEnd) {
  return productId + "PFX4" + oemLine(recordWithLineEnd);
}

// One loading case: the file content, the expected result, records and traffic-log lines
// after the two opening lines.
struct LoadCase {
  std::string name;
  std::string content;
  bool loads;
  std::vector<std::string> records;
  std::vector<std::string> complaints;
};

inline std::vector<std::string> textsOf(const std::vector<Bytes>& records) {
  std::vector<std::string> texts;
  for (const Bytes& record : records) texts.emplace_back(record.begin(), record.end());
  return texts;
}

}  // namespace zentup::test
