// Complete firmware updates of the virtual scanner with the sample payloads, on every link
// kind and transfer: the exit code, the report, and the firmware the scanner received.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "scanner_fixture.h"
#include "support/contains.h"
#include "support/fake_sysfs.h"

namespace zentup {
namespace {

using test::samplePayload;
using test::contains;
using test::readFile;
using test::RunResult;
using test::Sandbox;
using test::ScannerUnderTest;
using test::shippedScanner;
using vscanner::RecordAnswer;

// A shipped scanner that is back as soon as it has taken the reset: the program's first
// question after its (scaled) restart wait finds it back however late the reset was taken.
vscanner::ScannerDescription quickScanner(const std::string& name) {
  vscanner::ScannerDescription description = shippedScanner(name);
  description.scanner->update.restartDelay = std::chrono::milliseconds(0);
  return description;
}

// Reads the file as text and copies its bytes unchanged, for comparison with what the virtual
// scanner stored.
Bytes fileBytes(const std::string& path) {
  const std::string text = readFile(path);
  return Bytes(text.begin(), text.end());
}

// Each test gets its own sandbox. SetUp scales the program's waits to 2 percent, sets ihs_timeout
// to 1000 and turns the legacy mapping off, so the full codes 3, 115 and 122 reach the status.
class FirmwareUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.setProperty("time_scale_percent", rapidjson::Value(2), "dev");
    box_.setProperty("ihs_timeout", rapidjson::Value(1000));
    box_.setProperty("LegacyErrorCodes", rapidjson::Value(false));
  }
  // Puts -f payload -v 0 in front of the test's own options, then passes the whole list through
  // scanner.arguments before the run.
  RunResult update(ScannerUnderTest& scanner, const std::string& payload, std::vector<std::string> more = {}) {
    more.insert(more.begin(), {"-f", payload, "-v", "0"});
    return box_.run(scanner.arguments(more));
  }
  // The traffic log of the first run in a fresh sandbox, printed next to failed expectations.
  std::string traffic() const { return readFile(box_.logFile("orblog0.txt")); }

  Sandbox box_;
};

// One link to test: the device profile, the virtual scanner model, the sample payload's name and
// extra options such as -BCC.
struct LinkUpdate {
  const char* profile;
  const char* scanner;
  const char* payload;
  std::vector<std::string> options;
};

class UpdateOnEveryLink : public FirmwareUpdate, public ::testing::WithParamInterface<LinkUpdate> {};

// Success is status 3 plus a report on err: the closing line with "(Success)", then each value as
// old ===> new. The scanner must also end up holding the whole payload.
TEST_P(UpdateOnEveryLink, EndsWithTheHigherRevisionAndTheWholePayload) {
  const LinkUpdate& link = GetParam();
  ScannerUnderTest scanner(box_, link.profile, quickScanner(link.scanner));
  const RunResult run = update(scanner, samplePayload(link.payload), link.options);
  EXPECT_EQ(run.status, 3) << run.err << traffic();
  EXPECT_TRUE(contains(run.err, "Exiting with code 3:  (Success)\nFirmwareRevision: 4712 ===> 4713\n")) << run.err;
  EXPECT_TRUE(contains(run.err, "ApplicationROMFileID: HQ73APP-0412 ===> HQ73APP-0413\n"));
  Bytes expected = fileBytes(samplePayload(link.payload));
  // A USB-OEM payload's first line loses its 8-byte product id prefix on the way.
  if (std::string(link.profile) == "HandheldUsb") expected.erase(expected.begin(), expected.begin() + 8);
  // Compares the scanner's stored payload byte for byte with the expected bytes.
  EXPECT_EQ(scanner.scanner().firmware().payload(), expected);
}

// The profile names each generated test, so every profile in the list must be unique and valid as
// a test name.
INSTANTIATE_TEST_SUITE_P(
    Links, UpdateOnEveryLink,
    ::testing::Values(LinkUpdate{"RS232Scanner", "handheld-7300q-lt", "handheld-7300q-lt.S37", {}},
                      LinkUpdate{"UsbComScanner", "handheld-7300q-lt", "handheld-7300q-lt.S37", {}},
                      LinkUpdate{"SingleCable", "handheld-7300q-lt", "handheld-7300q-lt.S37", {"-BCC"}},
                      LinkUpdate{"SingleCableCom", "handheld-7300q-lt", "handheld-7300q-lt.S37", {}},
                      LinkUpdate{"HandheldUsb", "handheld-7300q-lt", "handheld-7300q-lt.DAT", {}}),
    [](const auto& info) { return std::string(info.param.profile); });

// The percentages of the progress lines of an output, each checked for the 72 positions of
// an 80-column bar.
std::vector<int> progressPercents(const std::string& out) {
  // The pattern allows up to two spaces, a percent of one to three digits and "% [", then a bar of
  // '#' and spaces closed by ']'. For "100% [" plus 72 positions and "]", that makes 79 columns.
  static const std::regex progress(R"( {0,2}([0-9]{1,3})% \[([# ]*)\])");
  std::vector<int> percents;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    // regex_match needs the whole line to fit, so lines holding other text are skipped rather than
    // counted.
    if (!std::regex_match(line, match, progress)) continue;
    // Each bar is checked as it is found, so a wrong width is reported together with its line.
    EXPECT_EQ(match[2].length(), 72) << line;
    percents.push_back(std::stoi(match[1]));
  }
  return percents;
}

// Captured output is no terminal, so the bar is printed once per tenth, in ten lines from 10 to
// 100, and is never redrawn with a carriage return.
TEST_F(FirmwareUpdate, OutputThatIsNoTerminalShowsTheBarAtEachTenth) {
  ScannerUnderTest scanner(box_, "RS232Scanner", quickScanner("handheld-7300q-lt"));
  const RunResult run = update(scanner, samplePayload("handheld-7300q-lt.S37"));
  EXPECT_EQ(run.status, 3) << run.err << traffic();
  EXPECT_EQ(progressPercents(run.out), (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100})) << run.out;
  EXPECT_FALSE(contains(run.out, "\r"));
}

// The ServicePort scanner takes the S37 payload in one bulk transfer, and the traffic log says so.
TEST_F(FirmwareUpdate, ServicePortBulkTransfer) {
  ScannerUnderTest scanner(box_, "ServicePort", quickScanner("serviceport-portside-55-sp"));
  const RunResult run = update(scanner, samplePayload("serviceport-portside-55-sp.S37"));
  EXPECT_EQ(run.status, 3) << run.err << traffic();
  EXPECT_TRUE(contains(run.err, "FirmwareRevision: 2115 ===> 2116\n"));
  EXPECT_EQ(scanner.scanner().firmware().payload(), fileBytes(samplePayload("serviceport-portside-55-sp.S37")));
  EXPECT_TRUE(contains(traffic(), "File uploaded in its entirety"));
}

TEST_F(FirmwareUpdate, ServicePortBulkRefusedThenLineByLine) {
  auto description = quickScanner("serviceport-portside-55-sp");
  // The scanner gives the answer byte 0x15 to the bulk block. The program must then fall back to
  // sending the records line by line and still succeed.
  description.scanner->update.blockAnswer = 0x15;
  ScannerUnderTest scanner(box_, "ServicePort", description);
  const RunResult run = update(scanner, samplePayload("serviceport-portside-55-sp.S37"));
  EXPECT_EQ(run.status, 3) << run.err << traffic();
  EXPECT_TRUE(contains(traffic(), "S37 bulk transfer not supported, attempting line by line update\n"));
  EXPECT_TRUE(contains(run.err, "FirmwareRevision: 2115 ===> 2116\n"));
}

// An SWU package: the scanner installs it after the transfer while the program queries its status,
// and the revision goes from 2115 to 2117.
TEST_F(FirmwareUpdate, ServicePortPackageWithStatusQuery) {
  box_.setProperty("time_scale_percent", rapidjson::Value(10), "dev");  // each status answer has 500 ms
  ScannerUnderTest scanner(box_, "ServicePort", quickScanner("serviceport-portside-55-sp"));
  const RunResult run = update(scanner, samplePayload("serviceport-portside-55-sp.SWU"));
  EXPECT_EQ(run.status, 3) << run.err << traffic();
  EXPECT_TRUE(contains(run.err, "FirmwareRevision: 2115 ===> 2117\n"));
  const std::string log = traffic();
  EXPECT_TRUE(contains(log, "Device is installing firmware...\n"));
  EXPECT_TRUE(contains(log, "Device successfully installed firmware\n"));
  EXPECT_EQ(scanner.scanner().firmware().payload(), fileBytes(samplePayload("serviceport-portside-55-sp.SWU")));
}

// A USB-OEM scanner offering the alternative transfer, with its ServicePort in the
// serial-device list; the device tree tells which port belongs to the scanner when asked to.
class AlternativeTransfer : public FirmwareUpdate {
 protected:
  // The base SetUp runs first, so the time scale of 25 set here replaces its 2. The scanner is
  // built only after the properties are set.
  void SetUp() override {
    FirmwareUpdate::SetUp();
    box_.setProperty("time_scale_percent", rapidjson::Value(25), "dev");  // the availability answer has 500 ms
    auto description = quickScanner("handheld-7300q-lt");
    description.config.servicePort = true;
    description.scanner->update.alternativeTransfer = true;
    scanner_ = std::make_unique<ScannerUnderTest>(box_, "HandheldUsb", description);
    // A by-id entry linked to the scanner's real ServicePort path puts that port in the
    // serial-device list.
    std::filesystem::create_directories(box_.root() + "/serial-by-id");
    std::filesystem::create_symlink(servicePortPath(),
                                    box_.root() + "/serial-by-id/usb-Orbelan_ServicePort_7300-if02");
  }
  std::string servicePortPath() { return scanner_->scanner().servicePortPath(); }
  // The ServicePort listed in the device tree as the port of the USB device with this serial number.
  void listServicePortWithSerialNumber(const std::string& serialNumber) {
    // Registers the ServicePort's tty in the fake sysfs tree as a port of USB device 1-4 with the
    // given serial number.
    test::addUsbSerialPort(box_.root() + "/sys", "1-4", serialNumber, test::sysfsTtyName(servicePortPath()));
  }

  std::unique_ptr<ScannerUnderTest> scanner_;
};

// The serial number listed is the scanner's own. The program therefore finds the port, uses it for
// the alternative transfer, and the scanner records that form.
TEST_F(AlternativeTransfer, GoesOverTheServicePortOfTheScannersOwnUsbDevice) {
  listServicePortWithSerialNumber("21347B0419");
  const RunResult run = update(*scanner_, samplePayload("handheld-7300q-lt-alternative.DAT"));
  EXPECT_EQ(run.status, 3) << run.err << traffic();
  EXPECT_TRUE(contains(run.err, "FirmwareRevision: 4712 ===> 4714\n"));
  EXPECT_TRUE(contains(traffic(), "Found associated ServicePort to this device that will be used for OEM Bulk "
                                  "communication: " + servicePortPath() + "\n"));
  EXPECT_TRUE(contains(traffic(), "Setting timeout for upgrade"));
  EXPECT_EQ(scanner_->scanner().firmware().form, vscanner::TransferForm::Alternative);
}

TEST_F(AlternativeTransfer, ScannerWithoutAPortOfItsOwnGetsTheRecords) {
  // The only port listed belongs to another USB device, whose serial number holds the scanner's.
  listServicePortWithSerialNumber("21347B04190");
  const RunResult run = update(*scanner_, samplePayload("handheld-7300q-lt-alternative.DAT"));
  EXPECT_EQ(run.status, 3) << run.err << traffic();
  EXPECT_TRUE(contains(run.err, "FirmwareRevision: 4712 ===> 4714\n"));
  // The listed serial number only begins with the scanner's, so no port is matched. The update
  // falls back to the records and still reaches the same revision.
  EXPECT_FALSE(contains(traffic(), "Found associated ServicePort"));
  EXPECT_TRUE(contains(traffic(), "No associated ServicePort found, alternate transfer not attempted\n"));
  EXPECT_EQ(scanner_->scanner().firmware().form, vscanner::TransferForm::Records);
}

// An empty payload file ends with 115 before the flash endpoint is opened. The scanner has seen
// only its two version queries and records no transfer form.
TEST_F(FirmwareUpdate, EmptyPayloadIsRefusedBeforeAnythingIsSent) {
  ScannerUnderTest scanner(box_, "ServicePort", quickScanner("serviceport-portside-55-sp"));
  const std::string payload = box_.root() + "/empty.S37";
  test::writeFile(payload, "");
  const RunResult run = update(scanner, payload);
  EXPECT_EQ(run.status, 115) << run.err << traffic();
  EXPECT_EQ(run.err, "Exiting with code 115 (Error: Failed to load the payload.)\n");
  EXPECT_EQ(scanner.requestCount(), 2u) << "the two version queries and nothing else";
  EXPECT_FALSE(contains(traffic(), "Opening Flash Endpoint"));
  EXPECT_EQ(scanner.scanner().firmware().form, vscanner::TransferForm::None);
}

// One failing answer: the test name, the answer to give, its times count and the line the traffic
// log must hold.
struct FailedTransfer {
  const char* name;
  RecordAnswer answer;
  int times;
  std::string report;
};

class TransferThatFails : public FirmwareUpdate, public ::testing::WithParamInterface<FailedTransfer> {};

TEST_P(TransferThatFails, EndsWith122AndTheScannerKeepsItsFirmware) {
  auto description = quickScanner("handheld-7300q-lt");
  // Record 5 gets the parameter's answer, with its times count of 0.
  description.scanner->update.recordAnswers.push_back({5, GetParam().answer, GetParam().times});
  ScannerUnderTest scanner(box_, "RS232Scanner", description);
  const RunResult run = update(scanner, samplePayload("handheld-7300q-lt.S37"));
  // Each of the three answers ends the update with 122 and the generic reason on err. The traffic
  // log gives the answer and the record number, and the summary log gives the reason.
  EXPECT_EQ(run.status, 122) << run.err;
  EXPECT_EQ(run.err, "Exiting with code 122 (Error: Failed to update the device. See logs for details.)\n");
  EXPECT_TRUE(contains(traffic(), GetParam().report)) << traffic();
  EXPECT_TRUE(contains(readFile(box_.summaryLog()), "Failed to update the device. See logs for details.\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TransferThatFails,
    ::testing::Values(FailedTransfer{"Nak", RecordAnswer::Nak, 0, "No ACK response: 21 on record 5\n"},
                      FailedTransfer{"Bell", RecordAnswer::Bell, 0, "Response (BELL). Failure at record 5\n"},
                      FailedTransfer{"Cancel", RecordAnswer::Cancel, 0, "Response (CANCEL): 24 on record 5\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwareUpdate, CancelledTransferStartsOverAndSucceeds) {
  auto description = quickScanner("handheld-7300q-lt");
  // Two cancels on record 5 each make the program start the transfer over. The third attempt goes
  // through, so the status is 3.
  description.scanner->update.recordAnswers.push_back({5, RecordAnswer::Cancel, 2});
  ScannerUnderTest scanner(box_, "RS232Scanner", description);
  const RunResult run = update(scanner, samplePayload("handheld-7300q-lt.S37"));
  EXPECT_EQ(run.status, 3) << run.err;
  const std::string log = traffic();
  std::size_t cancels = 0;
  // Counts every "Response (CANCEL)" by searching again from one past each hit; exactly two are
  // expected.
  for (std::size_t at = log.find("Response (CANCEL)"); at != std::string::npos; at = log.find("Response (CANCEL)", at + 1)) {
    ++cancels;
  }
  EXPECT_EQ(cancels, 2u);
}

TEST_F(FirmwareUpdate, CorruptedRecordIsNakedAndResent) {
  // Record 3 of the sample with one data digit changed: its checksum no longer fits.
  std::string content = readFile(samplePayload("handheld-7300q-lt.S37"));
  std::size_t line = 0;
  // Two finds skip two lines, so line ends at the start of the third line, record 3.
  for (int i = 0; i < 2; ++i) line = content.find('\n', line) + 1;
  // At offset 14 of that line, a '0' becomes '1' and any other character becomes '0', so the digit
  // always changes.
  content[line + 14] = content[line + 14] == '0' ? '1' : '0';
  const std::string payload = box_.root() + "/corrupted.S37";
  test::writeFile(payload, content);
  ScannerUnderTest scanner(box_, "RS232Scanner", quickScanner("handheld-7300q-lt"));
  const RunResult run = update(scanner, payload);
  // The broken record draws NAK answers with retries numbered up to at least #3. After them, the
  // program gives up on record 3 and ends with 122.
  EXPECT_EQ(run.status, 122) << run.err;
  const std::string log = traffic();
  EXPECT_TRUE(contains(log, "Response was: NAK. Retry #1\n"));
  EXPECT_TRUE(contains(log, "Response was: NAK. Retry #3\n"));
  EXPECT_TRUE(contains(log, "No ACK response: 21 on record 3\n"));
}

}  // namespace
}  // namespace zentup
