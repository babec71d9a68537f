#pragma once
// Shared pieces of the update tests: a fixture with its own properties and logs, one with a
// virtual USB-OEM scanner besides, payloads of S-records, devices of every serial kind on a given port, and the bytes a link frames
// for one record.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/device.h"
#include "platform/bytes.h"
#include "support/log_files.h"
#include "support/usb_oem_scanner.h"
#include "vscanner/virtual_scanner.h"

namespace zentup::test {

// Loads properties with the developer time scale at 4 % and "HDLTimeout" at its floor, so
// that an answer has a second to come on a busy machine and one silent wait for a record's
// answer costs as much; opens both logs on files of a private folder.
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the properties: the root members and the members of "dev" (JSON fragments,
  // without braces) come in addition to the time scale and "HDLTimeout" 1000 (unless the
  // root members give their own "HDLTimeout").
  void useProperties(const std::string& rootMembers, const std::string& devMembers = "");
  // Loads the latest properties again at another time scale, which later ones keep: a
  // larger one where a shorter fixed wait must see an answer, a smaller one where the wait
  // for the end of an installation (600 s) goes unanswered.
  void useTimeScale(int percent);
  std::string writePayload(const std::string& name, const std::string& content) const;

  std::vector<std::string> trafficTexts() const;
  std::vector<std::string> summaryLines() const { return logs_.summaryLines(); }
  // Traffic texts containing `part`.
  std::vector<std::string> trafficTextsWith(const std::string& part) const;

  LogFiles logs_;

 private:
  int timeScalePercent_ = 4;
  std::string rootMembers_, devMembers_;
};

// An UpdateTest with a virtual USB-OEM scanner (scannerFor(KindUsbOem)) reached through the
// HID interposer, which must be preloaded from the start of the process: the launcher test
// UsbOemUnderInterposer (usb_oem_update_test.cpp) runs this program again so. Without the
// interposer the tests skip, unless the launcher started them (then they fail).
class UsbOemUpdateTest : public UpdateTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<UsbOemScanner> scanner_;
};

// Time scales at which a fixed wait gives the scanner's answer a second: the USB-OEM
// availability question (2 s) and the ServicePort status query (5 s).
inline constexpr int kAvailabilityTimeScale = 50;
inline constexpr int kStatusTimeScale = 20;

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

// The scanner reads what the program wrote on a thread of its own, some time after the
// program's write returned. These wait until the last bytes an update writes, the link's
// reset, have arrived, and give up after a wait far beyond any answer.
//
// Everything the scanner received on the serial device's link.
Bytes receivedThroughReset(const vscanner::VirtualScanner& scanner, Device& device);
// Until the last request on the link is `reset`; false when it never came.
bool awaitLastRequest(const vscanner::VirtualScanner& scanner, const std::string& link,
                      const Bytes& reset);

}  // namespace zentup::test
