// The described USB-OEM scanner through the preloaded interposer: hidapi calls as the
// program makes them (a report-ID byte 00 in front of the request), answers as input reports.

#include <gtest/gtest.h>
#include <hidapi/hidapi.h>

#include "../ihs_test_scanner.h"
#include "support/usb_oem_scanner.h"
#include "vscanner/ihs_answers.h"
#include "vscanner/scanner_responder.h"
#include "vscanner/virtual_scanner.h"

namespace zentup::vscanner {
namespace {

using test::hex;

// Starts a USB-OEM scanner that answers as the small described scanner, and opens it through the
// hidapi calls that the preloaded interposer serves.
class DescribedUsbOemScanner : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zentup::test::hidInterposerActive());
    ScannerConfig config;
    config.kind = LinkKind::UsbOem;
    behaviour_ = test::smallScanner();
    for (int i = 0; i < 4; ++i) behaviour_.device.information.push_back("VB0" + std::to_string(i) + "-board-revision");
    scanner_ = std::make_unique<zentup::test::UsbOemScanner>(config);
    // The responder answers from behaviour_, so the tests can rebuild the expected answer from the
    // same description; the four long Information fields make that answer span several reports.
    scanner_->setResponder(makeScannerResponder(behaviour_, config));
    ASSERT_EQ(scanner_->startOnHidSocket(), "");
    ASSERT_EQ(hid_init(), 0);
    // Opens the first interface listed in the scanner's config.
    device_ = hid_open_path(scanner_->config().hidInterfaces.front().path.c_str());
    ASSERT_NE(device_, nullptr);
  }
  // Closes the device before hid_exit and stops the scanner last, after every hidapi call on it.
  void TearDown() override {
    if (device_) hid_close(device_);
    hid_exit();
    scanner_.reset();
  }

  // Writes the request as the program does and collects reports up to the one whose
  // header's byte 4 is 0.
  std::vector<Bytes> exchange(const Bytes& request) {
    // The program puts report ID 00 in front of each request.
    Bytes written{0x00};
    written.insert(written.end(), request.begin(), request.end());
    EXPECT_EQ(hid_write(device_, written.data(), written.size()), static_cast<int>(written.size()));
    std::vector<Bytes> reports;
    unsigned char report[65] = {};
    // Takes at most 10 reports, so an answer that never marks its last report cannot keep the loop
    // going; a time-out (0) or an error (-1) also ends it.
    while (reports.size() < 10) {
      const int got = hid_read_timeout(device_, report, sizeof report, 2000);
      if (got <= 0) break;
      reports.emplace_back(report, report + got);
      if (got > 4 && report[4] == 0) break;
    }
    return reports;
  }

  ScannerBehaviour behaviour_;
  std::unique_ptr<zentup::test::UsbOemScanner> scanner_;
  hid_device* device_ = nullptr;
};

TEST_F(DescribedUsbOemScanner, AnswersInformationInSeveralReports) {
  const std::vector<Bytes> reports = exchange(test::programRequest(LinkKind::UsbOem, 0, 0));
  const Bytes answer = usbOemAnswer(fieldsOf(behaviour_, IhsDataSet::Information, 0), 0);
  ASSERT_EQ(answer.size(), 123u);
  // With at most 59 payload bytes per report, 123 bytes need three reports: 59, 59 and 5.
  ASSERT_EQ(reports.size(), 3u);
  Bytes joined;
  for (const Bytes& report : reports) {
    ASSERT_EQ(report.size(), kHidReportSize);
    joined.insert(joined.end(), report.begin() + kUsbReportHeaderSize, report.end());
  }
  EXPECT_EQ(reports[0][4], 2);
  EXPECT_EQ(reports[1][4], 1);
  EXPECT_EQ(Bytes(joined.begin(), joined.begin() + static_cast<std::ptrdiff_t>(answer.size())), answer);
}

TEST_F(DescribedUsbOemScanner, AnswersAnAttachedDeviceAfterTwoFillerBytes) {
  const std::vector<Bytes> reports = exchange(test::programRequest(LinkKind::UsbOem, 1, 1));
  ASSERT_EQ(reports.size(), 1u);
  // Payload length 09 is 77 31 (the w and digit of device 1), then 01, then 02 T29 03 04.
  EXPECT_EQ(Bytes(reports[0].begin(), reports[0].begin() + 8), hex("30 01 01 09 00 77 31 01"));
  EXPECT_EQ(std::string(reports[0].begin() + 8, reports[0].begin() + 14), "\x02T29\x03\x04");
  // Five header bytes plus nine payload bytes put the padding at byte 14.
  EXPECT_EQ(reports[0][14], 0);
}

TEST_F(DescribedUsbOemScanner, AcknowledgesTheResetAndTheEnableCommand) {
  const std::vector<Bytes> reset = exchange(hex("00 40 00 00 00 00 00 00 00 00 00"));
  ASSERT_EQ(reset.size(), 1u);
  // The acknowledgement's first header byte repeats the command's first byte: 00 for the reset and
  // 11 for the enable command.
  EXPECT_EQ(Bytes(reset[0].begin(), reset[0].begin() + 6), hex("00 01 01 01 00 06"));
  const std::vector<Bytes> enable = exchange(hex("11 00 00 00 00 00 00 00 00 00 00"));
  ASSERT_EQ(enable.size(), 1u);
  EXPECT_EQ(Bytes(enable[0].begin(), enable[0].begin() + 6), hex("11 01 01 01 00 06"));
}

}  // namespace
}  // namespace zentup::vscanner
