#pragma once
// Payloads for the tests of the scanner's firmware update: the shipped samples, the records
// the program makes of them, and small images built on the spot.

#include <string>
#include <vector>

#include "devices/device.h"
#include "platform/bytes.h"
#include "support/temp_folder.h"
#include "config/property_store.h"
#include "update/device_updater.h"
#include "vscanner/firmware_image.h"
#include "vscanner/srecord.h"

namespace zentup::vscanner::test {

inline std::string samplePayload(const std::string& name) {
  return std::string(ZENTUP_SOURCE_DIR) + "/tools/virtual-scanner/payloads/" + name;
}

inline Bytes fileBytes(const std::string& path) {
  const std::string content = zentup::test::readFile(path);
  return Bytes(content.begin(), content.end());
}

// The records as the program loads them for `device` (serial kinds: each ends with its
// carriage return; USB-OEM: header and line, the first one without its 8-byte prefix).
inline std::vector<Bytes> programRecords(const std::string& path, Device& device) {
  DeviceUpdater updater(device, propertyStore());
  if (!updater.load(path)) return {};
  return updater.records();
}

inline SerialDevice rs232Device() { return SerialDevice(SerialParameters{}); }

// The lines of an S-record image: an S0 record with `s0Text`, `count` data records and an
// S7 record, each without its line end.
inline std::vector<std::string> imageLines(const std::string& s0Text, int count) {
  std::vector<std::string> lines{makeSRecord('0', 0, Bytes(s0Text.begin(), s0Text.end()))};
  for (int i = 0; i < count; ++i) {
    const Bytes data{static_cast<std::uint8_t>(i), 0x5A, 0xA5, static_cast<std::uint8_t>(i * 7)};
    lines.push_back(makeSRecord('3', 0x1000u + 4u * static_cast<std::uint32_t>(i), data));
  }
  lines.push_back(makeSRecord('7', 0x1000, {}));
  return lines;
}

// Each line followed by `end`.
inline Bytes joinedLines(const std::vector<std::string>& lines, const std::string& end) {
  Bytes all;
  for (const std::string& line : lines) {
    all.insert(all.end(), line.begin(), line.end());
    all.insert(all.end(), end.begin(), end.end());
  }
  return all;
}

// A ".DAT" line: the header (count of the bytes after it, then 0 0 0) and the line with CR LF.
inline Bytes datLine(const std::string& line) {
  const std::string text = std::string(1, static_cast<char>(line.size() + 2)) + std::string(3, '\0') + line + "\r\n";
  return Bytes(text.begin(), text.end());
}

// A ".DAT" image of `lines` for product `productId` (four hexadecimal digits).
inline Bytes datImage(const std::string& productId, const std::vector<std::string>& lines) {
  Bytes image(productId.begin(), productId.end());
  image.insert(image.end(), {'0', '0', '0', '1'});
  for (const std::string& line : lines) {
    const Bytes bytes = datLine(line);
    image.insert(image.end(), bytes.begin(), bytes.end());
  }
  return image;
}

// `record` with one hexadecimal digit of its data changed (its checksum no longer fits).
inline std::string corrupted(std::string record) {
  char& digit = record[record.size() - 4];
  digit = digit == '0' ? '1' : '0';
  return record;
}

}  // namespace zentup::vscanner::test
