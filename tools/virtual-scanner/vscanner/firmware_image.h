#pragma once
// What the scanner makes of the firmware it receives: whether a record or a whole image is
// sound, and which firmware it carries. Pure code.
//
// Payload convention: the firmware revision and the application ROM file ID follow the
// markers "REV=" and "APID=" (each value ends at a blank or a control character). The
// scanner looks for them in the data of the image's S0 records, read as text (the first S0
// record that carries a marker counts; its first bytes may hold anything, such as the
// SoftwareID marker 04 and two bytes), and, in a software update package, anywhere in the
// package's bytes.
//
// Record forms:
//   plain         an S-record line, as the serial kinds and the ServicePort line transfer
//                 deliver it ("S3...", a carriage return, perhaps a line feed)
//   with header   a USB-OEM record of a ".DAT" payload: 4 header bytes, the first one the
//                 number of bytes after the header (or the first three all 0), then the
//                 S-record line with its carriage return and line feed
// ".DAT" image: lines of the second form, the first one behind an 8-byte prefix (four
// hexadecimal digits of the USB product id and four more bytes).

#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "vscanner/srecord.h"

namespace zentup::vscanner {

inline constexpr std::size_t kDatHeaderSize = 4;
inline constexpr std::size_t kDatPrefixSize = 8;

// What the scanner reports about its firmware after an update; empty values are not known.
struct FirmwareIdentity {
  std::string firmwareRevision;  // "REV="
  std::string applicationId;     // "APID="
  std::string configurationId;   // only from a description's "afterUpdate"

  bool empty() const { return firmwareRevision.empty() && applicationId.empty() && configurationId.empty(); }
  bool operator==(const FirmwareIdentity&) const = default;
};

// The values after "REV=" and "APID=" in `text`.
FirmwareIdentity identityFromText(std::string_view text);

// `preferred` where it has a value, `fallback` elsewhere.
FirmwareIdentity mergedIdentity(const FirmwareIdentity& preferred, const FirmwareIdentity& fallback);

// Checks one record of either form.
RecordCheck checkRecord(const Bytes& record, bool withHeader);

// The S-record text of a record of either form, line end included; empty when a header
// record is too short.
std::string_view sRecordText(const Bytes& record, bool withHeader);

// The identity carried by the first S0 record among `records` (either form) that has a marker.
FirmwareIdentity identityOfRecords(const std::vector<Bytes>& records, bool withHeader);

// A whole image received in pieces (the ServicePort bulk transfer, the alternative transfer).
struct ImageCheck {
  bool sound = false;    // every record valid, and the image ends with a termination record
  std::size_t records = 0;
  std::string problem;   // why it is not sound
  FirmwareIdentity identity;
};

// An S-record file: lines that start with "S" and a digit are records and are checked;
// other lines (such as a "SWID=" line) are passed over.
ImageCheck checkSRecordImage(std::string_view image);

// A ".DAT" file, prefix and headers included.
ImageCheck checkDatImage(std::string_view image);

}  // namespace zentup::vscanner
