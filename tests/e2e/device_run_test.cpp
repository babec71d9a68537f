// Device runs of the real program against the virtual scanner: the plain query on every
// link kind, the reset, the revision rule, the model selection, the SoftwareID checks and a
// scanner that does not answer.

#include <gtest/gtest.h>

#include "scanner_fixture.h"
#include "support/contains.h"

namespace zentup {
namespace {

using test::contains;
using test::fileExists;
using test::readFile;
using test::RunResult;
using test::Sandbox;
using test::ScannerUnderTest;
using test::shippedScanner;
using test::writeFile;

// Each test gets a fresh Sandbox in box_; SetUp writes both properties before any ScannerUnderTest
// is built, and the helpers read the logs only after box_.run has returned.
class DeviceRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pauses of the program (the 1000 ms after each conversation) at 2 %.
    box_.setProperty("time_scale_percent", rapidjson::Value(2), "dev");
    box_.setProperty("ihs_timeout", rapidjson::Value(1000));
  }
  // summary() reads the file box_.summaryLog() names; traffic() reads orblog0.txt in the logs
  // folder.
  std::string summary() const { return readFile(box_.summaryLog()); }
  std::string traffic() const { return readFile(box_.logFile("orblog0.txt")); }
  // The sentence that several closing lines carry, as in "Exiting with code 0: " + hint() after a
  // reset or inside the parentheses of an error.
  std::string hint() const { return " See the summary log " + box_.summaryLog() + " for details."; }

  Sandbox box_;
};

// One row of the PlainQuery table: the profile passed to ScannerUnderTest and used as the report
// name <profile>.PRF, the shipped scanner description, and the TopModelNumber both the output and
// the report must show.
struct LinkCase {
  const char* profile;
  const char* scanner;
  const char* topModelNumber;
};

class PlainQuery : public DeviceRun, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(PlainQuery, EndsWithSuccessAndWritesTheReport) {
  const LinkCase& link = GetParam();
  ScannerUnderTest scanner(box_, link.profile, shippedScanner(link.scanner));
  const RunResult run = box_.run(scanner.arguments());
  EXPECT_EQ(run.status, 0) << run.err << readFile(box_.logFile("orblog0.txt"));
  EXPECT_EQ(run.err, "Exiting with code 0:  (Success)\n");
  EXPECT_TRUE(contains(run.out, "# Information\n"));
  EXPECT_TRUE(contains(run.out, std::string("TopModelNumber:") + link.topModelNumber + "\n"));
  const std::string report = readFile(box_.logFile(std::string(link.profile) + ".PRF"));
  EXPECT_TRUE(contains(report, std::string("TopModelNumber = ") + link.topModelNumber + "\n"));
  EXPECT_TRUE(contains(report, "# Statistics\n"));
  EXPECT_TRUE(contains(report, "# End of data\n"));
  EXPECT_TRUE(contains(summary(), "Exiting with code 0:  (Success)\n"));
  // No -e is passed, so the traffic log is expected to note that no firmware revision was
  // provided.
  EXPECT_TRUE(contains(traffic(), "[ info ] warning: No firmware revision was provided.\n"));
}

// The name generator returns the profile, so each case is named after its profile; googletest
// rejects duplicate parameter names, so the profiles in this table must stay distinct.
INSTANTIATE_TEST_SUITE_P(
    EveryLink, PlainQuery,
    ::testing::Values(LinkCase{"RS232Scanner", "handheld-7300q-lt", "HQ7312345678"},
                      LinkCase{"UsbComScanner", "handheld-7300q-lt", "HQ7312345678"},
                      LinkCase{"SingleCable", "handheld-7300q-lt", "HQ7312345678"},
                      LinkCase{"SingleCableCom", "fixed-flatbed-90i", "FB9005302100"},
                      LinkCase{"HandheldUsb", "handheld-7300q-lt", "HQ7312345678"},
                      LinkCase{"ServicePort", "serviceport-portside-55-sp", "PS5500210345"}),
    [](const auto& info) { return std::string(info.param.profile); });

// The fixed scanner's own report carries its device class, and its attached device gets a separate
// FixedUsbAttached1.PRF whose model number, HQ7312345679, differs from the scanner's own.
TEST_F(DeviceRun, AttachedDevicesOfAFixedScannerGetTheirReports) {
  ScannerUnderTest scanner(box_, "FixedUsb", shippedScanner("fixed-flatbed-90i"));
  const RunResult run = box_.run(scanner.arguments());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(readFile(box_.logFile("FixedUsb.PRF")), "DeviceClass = Fixed Retail Scanner\n"));
  EXPECT_TRUE(contains(readFile(box_.logFile("FixedUsbAttached1.PRF")), "TopModelNumber = HQ7312345679\n"));
  EXPECT_TRUE(contains(summary(), "vid:5e7a pid:7f90\n"));
}

TEST_F(DeviceRun, AttachedDevicesBeyondWhatOneDigitAddressesAreNotAsked) {
  auto description = shippedScanner("fixed-flatbed-90i");
  // The resize below copies this single shipped entry, so the test stops if the description ever
  // holds a different count.
  ASSERT_EQ(description.scanner->attached.size(), 1u);
  // Twelve identical attached devices: three more than the nine the program is expected to query.
  description.scanner->attached.resize(12, description.scanner->attached.front());
  ScannerUnderTest scanner(box_, "FixedUsb", description);
  const RunResult run = box_.run(scanner.arguments());
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string log = traffic();
  EXPECT_TRUE(contains(log, "[ info ] Device reports 12 attached devices; only the first 9 can be addressed and "
                            "are queried\n"))
      << log;
  // Each search starts one character past the previous hit, so every "Requesting Attached
  // Information" line is counted once; nine are expected, one per addressed device.
  std::size_t requests = 0;
  for (std::size_t at = log.find("Requesting Attached Information"); at != std::string::npos;
       at = log.find("Requesting Attached Information", at + 1)) {
    ++requests;
  }
  EXPECT_EQ(requests, 9u);
  // Reports exist up to FixedUsbAttached9.PRF and stop there, matching the nine requests.
  EXPECT_TRUE(fileExists(box_.logFile("FixedUsbAttached9.PRF")));
  EXPECT_FALSE(fileExists(box_.logFile("FixedUsbAttached10.PRF")));
}

// With synCount 1 the reset is expected to go out twice, the first attempt and one retry, giving
// requestCount 2 and status 0 with the hint on the closing line.
TEST_F(DeviceRun, ResetOnlyRetriesOnceAfterSyn) {
  auto description = shippedScanner("serviceport-portside-55-sp");
  description.scanner->synCount = 1;
  ScannerUnderTest scanner(box_, "ServicePort", description);
  const RunResult run = box_.run(scanner.arguments({"-R"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "Exiting with code 0: " + hint() + "\n");
  EXPECT_TRUE(contains(traffic(), "SYN Character received. Attempting reset again\n"));
  EXPECT_EQ(scanner.requestCount(), 2u);
  EXPECT_TRUE(contains(summary(), "  4. Do the connection parameters you're using match the device configuration?\n"));
}

// With synCount 2 the query is repeated once and the second SYN ends the run with code 1 and "SYN"
// in the closing line.
TEST_F(DeviceRun, VersionQueryIsRepeatedOnceAfterSyn) {
  auto description = shippedScanner("serviceport-portside-55-sp");
  description.scanner->synCount = 2;
  ScannerUnderTest scanner(box_, "ServicePort", description);
  const RunResult run = box_.run(scanner.arguments());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Exiting with code 1 (Error: SYN" + hint() + ")\n");
  EXPECT_TRUE(contains(traffic(), "SYN Character received. Attempting query once more\n"));
}

// The shipped device reports revision 4712. With legacy codes off, -e equal to it ends with 112,
// the lower 4711 with 113, and the higher 9999 with 0.
TEST_F(DeviceRun, RevisionRule) {
  ScannerUnderTest scanner(box_, "RS232Scanner", shippedScanner("handheld-7300q-lt"));
  box_.setProperty("LegacyErrorCodes", rapidjson::Value(false));
  RunResult run = box_.run(scanner.arguments({"-e", "4712"}));
  EXPECT_EQ(run.status, 112);
  EXPECT_EQ(run.err,
            "Exiting with code 112 (Error: The supplied Firmware Revision (-e) 4712 is the same as the device's 4712)\n");
  run = box_.run(scanner.arguments({"-e", "4711"}));
  EXPECT_EQ(run.status, 113);
  EXPECT_TRUE(contains(run.err, "The supplied Firmware Revision (-e) 4711 is older than the device's 4712"));
  run = box_.run(scanner.arguments({"-e", "9999"}));
  EXPECT_EQ(run.status, 0);
}

// The device's revision "47a2" cannot be read as an integer, so the run ends with 111 and a
// closing line without a message; the traffic log names the value.
TEST_F(DeviceRun, RevisionThatIsNoNumber) {
  auto description = shippedScanner("handheld-7300q-lt");
  description.scanner->device.firmwareRevision = "47a2";
  ScannerUnderTest scanner(box_, "RS232Scanner", description);
  box_.setProperty("LegacyErrorCodes", rapidjson::Value(false));
  const RunResult run = box_.run(scanner.arguments({"-e", "1234"}));
  EXPECT_EQ(run.status, 111);
  EXPECT_EQ(run.err, "Exiting with code 111\n");
  EXPECT_TRUE(contains(traffic(), "Unable to parse initial Firmware Revision 47a2 as an integer\n"));
}

// HQ73, which begins the device's TopModelNumber HQ7312345678, passes; HQ74 ends with 3. Legacy
// codes are not switched off here, so 3 is the status under the default properties.
TEST_F(DeviceRun, ModelSelectorWithoutDashR) {
  ScannerUnderTest scanner(box_, "RS232Scanner", shippedScanner("handheld-7300q-lt"));
  RunResult run = box_.run(scanner.arguments({"-F", "HQ73"}));
  EXPECT_EQ(run.status, 0) << run.err;
  run = box_.run(scanner.arguments({"-F", "HQ74"}));
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "Device's model HQ7312345678 does not match the specified model HQ74\n"
                     "Exiting with code 3:  (Model numbers don't match)\n");
}

// With -r, -F is compared with the model name associated with the TopModelNumber. Legacy codes are
// switched off only before the second run, which gives 106 for a name that is not associated.
TEST_F(DeviceRun, ModelNameWithDashR) {
  ScannerUnderTest scanner(box_, "RS232Scanner", shippedScanner("handheld-7300q-lt"));
  RunResult run = box_.run(scanner.arguments({"-r", "-F", "7300q LT"}));
  EXPECT_EQ(run.status, 0) << run.err;
  box_.setProperty("LegacyErrorCodes", rapidjson::Value(false));
  run = box_.run(scanner.arguments({"-r", "-F", "Flatbed-90i"}));
  EXPECT_EQ(run.status, 106);
  EXPECT_EQ(run.err, "Exiting with code 106 (Error: The device TopModelNumber is associated with \"7300q LT\" and "
                     "not the specified \"Flatbed-90i\"\n)\n");
}

// An .SWU payload for an RS-232 profile is refused with 103 before any request reaches the
// scanner, so requestCount stays 0.
TEST_F(DeviceRun, PayloadThatDoesNotSuitTheLink) {
  ScannerUnderTest scanner(box_, "RS232Scanner", shippedScanner("handheld-7300q-lt"));
  writeFile(box_.root() + "/update.SWU", "package");
  box_.setProperty("LegacyErrorCodes", rapidjson::Value(false));
  const RunResult run = box_.run(scanner.arguments({"-f", box_.root() + "/update.SWU"}));
  EXPECT_EQ(run.status, 103);
  EXPECT_EQ(run.err, "Exiting with code 103 (Error: The supplied file is not appropriate for the targeted device.)\n");
  EXPECT_EQ(scanner.requestCount(), 0u);
}

class SoftwareIdRun : public DeviceRun {
 protected:
  // A fixed scanner (its model's first SoftwareID is below 0x1000) on RS-232.
  std::unique_ptr<ScannerUnderTest> fixedScanner() {
    // Set before the scanner is built, so every test using this helper sees the full codes 107 and
    // 108.
    box_.setProperty("LegacyErrorCodes", rapidjson::Value(false));
    return std::make_unique<ScannerUnderTest>(box_, "RS232Scanner", shippedScanner("fixed-flatbed-90i"));
  }
  // Writes update.S37 in the sandbox root: the caller's first line, CRLF, then one fixed record
  // line, and returns the path for -f. Each call overwrites the same file.
  std::string payload(const std::string& firstLine) {
    const std::string path = box_.root() + "/update.S37";
    writeFile(path, firstLine + "\r\nS30900000000000000F6\r\n");
    return path;
  }
};

// A first line without "SWID=" ends with 107, and the summary log shows enforcement as active for
// this fixed model.
TEST_F(SoftwareIdRun, PayloadWithoutSoftwareId) {
  auto scanner = fixedScanner();
  const RunResult run = box_.run(scanner->arguments({"-F", "FB9005", "-f", payload("S00600004844521B")}));
  EXPECT_EQ(run.status, 107);
  EXPECT_EQ(run.err, "Exiting with code 107 (Error: Payload does not contain a SoftwareID.)\n");
  EXPECT_TRUE(contains(summary(), "SWID Enforcement - active\n"));
}

// A SoftwareID that is present but not supported for the model ends with 108.
TEST_F(SoftwareIdRun, PayloadWithAnUnknownSoftwareId) {
  auto scanner = fixedScanner();
  const RunResult run = box_.run(scanner->arguments({"-F", "FB9005", "-f", payload("S0 SWID=FFFF")}));
  EXPECT_EQ(run.status, 108);
  EXPECT_EQ(run.err, "Exiting with code 108 (Error: Payload contains an invalid or unsupported SoftwareID.)\n");
}

// With SWIDEnforcement off, the same payload that gave 108 reaches "Loading Firmware"; the test
// only requires that the status is neither 107 nor 108.
TEST_F(SoftwareIdRun, EnforcementOffLetsThePayloadThrough) {
  auto scanner = fixedScanner();
  box_.setProperty("SWIDEnforcement", rapidjson::Value(false));
  const RunResult run = box_.run(scanner->arguments({"-F", "FB9005", "-f", payload("S0 SWID=FFFF")}));
  EXPECT_TRUE(contains(summary(), "SWID Enforcement - not active\n"));
  EXPECT_NE(run.status, 107);
  EXPECT_NE(run.status, 108);
  EXPECT_TRUE(contains(traffic(), "[ info ] Loading Firmware\n"));
}

// For a handheld model enforcement is reported as not active, so a payload with no SoftwareID
// still reaches "Loading Firmware".
TEST_F(SoftwareIdRun, HandheldModelsAreNotChecked) {
  box_.setProperty("LegacyErrorCodes", rapidjson::Value(false));
  ScannerUnderTest scanner(box_, "RS232Scanner", shippedScanner("handheld-7300q-lt"));
  const RunResult run = box_.run(scanner.arguments({"-F", "HQ73", "-f", payload("S0 nothing")}));
  EXPECT_TRUE(contains(summary(), "SWID Enforcement - not active\n"));
  EXPECT_TRUE(contains(traffic(), "[ info ] Loading Firmware\n"));
}

TEST_F(DeviceRun, ScannerThatDoesNotAnswer) {
  auto description = shippedScanner("handheld-7300q-lt");
  // With silent set the scanner never answers, so the query fails and the run ends with 1.
  description.scanner->silent = true;
  ScannerUnderTest scanner(box_, "RS232Scanner", description);
  const RunResult run = box_.run(scanner.arguments());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Exiting with code 1 (Error: Failed to query Information." + hint() + ")\n");
  // The failed run names its traffic log on standard output, and the traffic log ends with the
  // same error line as standard error.
  EXPECT_TRUE(contains(run.out, "traffic log: " + box_.logFile("orblog0.txt") + "\n"));
  const std::string log = summary();
  EXPECT_TRUE(contains(log, "The Information, Health and Statistics query may fail for many reasons.\n"
                            "Some things to verify are:\n"
                            "  1. Is the device is turned on?\n"));
  EXPECT_TRUE(contains(traffic(), "[ error! ] Exiting with code 1 (Error: Failed to query Information."));
}

}  // namespace
}  // namespace zentup

namespace zentup {
namespace {

// The mapping for the model holds a SoftwareID that cannot be read as a number. The status is 302
// & 0xFF = 46, while the closing line keeps the whole 302.
TEST_F(DeviceRun, SoftwareIdThatIsNoNumberEndsWith302) {
  writeFile(box_.configFile("modswid.json"), R"({"Mappings": {"7300qi": "1D7X"}})");
  box_.setProperty("LegacyErrorCodes", rapidjson::Value(false));
  ScannerUnderTest scanner(box_, "RS232Scanner", shippedScanner("handheld-7300q-lt"));
  const RunResult run = box_.run(scanner.arguments());
  EXPECT_EQ(run.status, 302 & 0xFF);
  EXPECT_EQ(run.err, "Exiting with code 302 (Error: The SoftwareID \"1D7X\" in " + box_.configFile("modswid.json") +
                         " is not a number)\n");
}

// For a FixedUsb .DAT payload the first four characters are read as the product id; "ZZZZ" is not
// a number, so the run ends with 114 and names the file.
TEST_F(DeviceRun, UsbOemPayloadWhoseProductIdIsNoNumber) {
  box_.setProperty("LegacyErrorCodes", rapidjson::Value(false));
  ScannerUnderTest scanner(box_, "FixedUsb", shippedScanner("fixed-flatbed-90i"));
  const std::string payload = box_.root() + "/update.DAT";
  writeFile(payload, "ZZZZSWID=0D51\r\n");
  const RunResult run = box_.run(scanner.arguments({"-F", "FB9005", "-f", payload}));
  EXPECT_EQ(run.status, 114);
  EXPECT_EQ(run.err, "Exiting with code 114 (Error: Payload is not compatible with device. The product id \"ZZZZ\" at "
                     "the start of " + payload + " is not a number.)\n");
}

}  // namespace
}  // namespace zentup
