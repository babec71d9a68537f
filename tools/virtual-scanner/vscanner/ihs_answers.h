#pragma once
// The bytes a scanner sends back, per link kind. Pure code.
//
// Fields are delimited 02 <field> 03, except in the single-cable answers about the scanner
// itself, which use 01 <field> 04.
//
//   RS-232, USB/COM   02 f 03 02 f 03 ... 04
//   single cable      prefix "3" "0" 01 f 04 01 f 04 ... suffix        (the scanner itself)
//                     prefix "3" "0" 02 f 03 ... 04 suffix             (an attached device)
//   USB-OEM           64-byte reports: a 5-byte header and up to 59 answer bytes each; the
//                     answer is 01 02 f 03 ... 04, after two filler bytes ("w" and the device's
//                     digit) for an attached device
//   SERVICEPORT       reply packet 82 <length> 01 1C 02 f 03 ... 04 <filler> <checksum>
//
// Answers carry no block check byte on single cable.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "vscanner/scanner_behaviour.h"
#include "vscanner/scanner_config.h"

namespace zentup::vscanner {

inline constexpr std::uint8_t kEndOfAnswer = 0x04;
inline constexpr std::size_t kUsbReportHeaderSize = 5;
inline constexpr std::size_t kUsbReportDataSize = kHidReportSize - kUsbReportHeaderSize;
// Where the ServicePort version reply holds the buffer size (4 bytes, big-endian), counting
// from the packet's lead byte.
inline constexpr std::size_t kBufferSizeOffset = 56;

// Each field between `start` and `end`.
Bytes delimitedFields(const std::vector<std::string>& fields, std::uint8_t start, std::uint8_t end);

Bytes rawSerialAnswer(const std::vector<std::string>& fields);

Bytes singleCableAnswer(const std::vector<std::string>& fields, const SerialSettings& settings, int deviceIndex);

// The answer as 64-byte reports, one after the other. Header of report k (from 1) of n:
// the request's first byte, k, n, the count of answer bytes in the report, and how many
// reports follow (capped at 255; 0 in the last one). Unused bytes are 0.
Bytes usbOemReports(const Bytes& answer, std::uint8_t requestClass);
Bytes usbOemAnswer(const std::vector<std::string>& fields, int deviceIndex);

// The version reply: 82, length, payload 01 1B, model number (20 bytes), firmware revision
// (4 bytes), application ROM file ID (20 bytes), 5 zero bytes, the buffer size, 2 zero bytes,
// checksum; texts are cut or padded with zeros. 63 bytes in all.
Bytes servicePortVersionReply(const DeviceFields& device, std::uint32_t bufferSize);
// The Information reply. The filler byte after 04 is chosen so that the checksum is neither
// 02 nor 03: the program reads the checksum as part of the fields.
Bytes servicePortInformationReply(const std::vector<std::string>& fields);

// The scanner acknowledges a command (`busy` false) or tells it is busy (SYN, `busy` true):
//   RS-232, USB/COM   06 04 or 16 04
//   single cable      prefix "3" "0" 06|16 <the command's body> suffix
//   USB-OEM           one report whose first answer byte is 06 or 16
//   SERVICEPORT       06 or 16
Bytes acknowledgement(LinkKind kind, const SerialSettings& settings, const Bytes& commandBody,
                      std::uint8_t requestClass, bool busy);

}  // namespace zentup::vscanner
