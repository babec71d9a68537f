#pragma once
// Shared pieces of the update tests: a fixture with its own properties and logs, payloads
// of S-records, devices of every serial kind on a given port, and the bytes a link frames
// for one record.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/device.h"
#include "platform/bytes.h"
#include "unit/update/log_files.h"
#include "vscanner/virtual_scanner.h"

namespace zentup::test {

// Loads properties with the developer time scale at 1 % and "HDLTimeout" at its floor, so
// one silent wait for an answer costs 250 ms; opens both logs on files of a private folder.
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the properties: the root members and the members of "dev" (JSON fragments,
  // without braces) come in addition to the time scale and "HDLTimeout" 1000.
  void useProperties(const std::string& rootMembers, const std::string& devMembers = "");
  std::string writePayload(const std::string& name, const std::string& content) const;

  std::vector<std::string> trafficTexts() const;
  std::vector<std::string> summaryLines() const { return logs_.summaryLines(); }
  // Traffic texts containing `part`.
  std::vector<std::string> trafficTextsWith(const std::string& part) const;

  LogFiles logs_;
};

// A log line without its leading time stamp ("HH:MM:SS:mmm "), when it has one.
std::string withoutTimeStamp(const std::string& line);

// True when `expected` appear in `lines` in this order (other lines may come between).
::testing::AssertionResult appearInOrder(const std::vector<std::string>& lines,
                                         const std::vector<std::string>& expected);

// An S-record payload file of `count` distinct records of various lengths, CR LF line ends, and
// the records as the loader keeps them for a serial device (ending in the carriage return).
struct SRecordPayload {
  std::string text;
  std::vector<Bytes> records;
};
SRecordPayload sRecordPayload(int count);

Bytes bytesOf(const std::string& text);
Bytes joined(const std::vector<Bytes>& parts);

// Single-cable settings of the tests: prefix 02, suffix 03, with block check.
SingleCableParameters singleCableLine();

// A device of a serial kind on the port.
std::unique_ptr<Device> serialKindDevice(DeviceKind kind, const std::string& port);

// The bytes one send of the record writes on the device's link, and the link's reset.
Bytes recordFrame(Device& device, const Bytes& record);
Bytes recordProtocolResetBytes(Device& device);

// A scanner of the link kind matching the device's, framing with singleCableLine().
vscanner::ScannerConfig scannerFor(DeviceKind kind);

// Everything the scanner received on one link so far.
Bytes receivedOn(const vscanner::VirtualScanner& scanner, const std::string& link);

}  // namespace zentup::test
