// Complete updates of the real program against the virtual scanner, scripted record by record:
// the transfer, the restart wait, the second query and the report of how the revision
// changed.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "scanner_fixture.h"
#include "support/contains.h"

namespace zentup {
namespace {

using test::contains;
using test::readFile;
using test::RunResult;
using test::Sandbox;
using test::ScannerUnderTest;
using test::writeFile;
using vscanner::AnswerChunk;
using vscanner::Rule;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// One S3 record with its byte count and checksum, without line end.
std::string sRecord(std::uint32_t address, const std::string& data) {
  // The count byte covers the four address bytes, the data and the checksum byte; for "firmware"
  // that is 4 + 8 + 1 = 13, so the record begins "S30D00001000".
  const unsigned count = static_cast<unsigned>(4 + data.size() + 1);
  unsigned sum = count;
  char text[16];
  std::snprintf(text, sizeof(text), "S3%02X%08X", count, address);
  std::string record = text;
  // Adds the four address bytes from the most significant down; for 0x1000 only the byte 0x10 is
  // nonzero.
  for (int shift = 24; shift >= 0; shift -= 8) sum += (address >> shift) & 0xFF;
  for (unsigned char c : data) {
    std::snprintf(text, sizeof(text), "%02X", c);
    record += text;
    sum += c;
  }
  // The checksum is the ones' complement of the low byte of the sum over count, address and data,
  // so the scanner side can check each record.
  std::snprintf(text, sizeof(text), "%02X", (~sum) & 0xFF);
  return record + text;
}

// Frames each field with 0x02 before and 0x03 after, then ends the answer with 0x04; {"T30"}
// becomes 02 'T' '3' '0' 03 04.
Bytes ihsAnswer(const std::vector<std::string>& fields) {
  Bytes answer;
  for (const std::string& field : fields) {
    answer.push_back(0x02);
    answer.insert(answer.end(), field.begin(), field.end());
    answer.push_back(0x03);
  }
  answer.push_back(0x04);
  return answer;
}

// With prefix false the request must match whole, with prefix true only its start; the S3 rule
// uses times 0 and is expected to acknowledge each of the records.
Rule answering(const Bytes& request, const Bytes& answer, int times = 0, bool prefix = false) {
  Rule rule;
  rule.request = request;
  rule.prefix = prefix;
  rule.times = times;
  rule.answer = {AnswerChunk{answer, {}}};
  return rule;
}

class UpdateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // At 2 % the program's fixed pauses and floored time-outs shrink, so each run here ends
    // quickly; the "dev" argument puts this one property in a separate scope from the other two.
    box_.setProperty("time_scale_percent", rapidjson::Value(2), "dev");
    box_.setProperty("ihs_timeout", rapidjson::Value(500));
    box_.setProperty("LegacyErrorCodes", rapidjson::Value(false));
    // "firmware" and "image 01" are eight bytes each, so the addresses 0x1000, 0x1008 and 0x1010
    // follow one another without a gap.
    records_ = {sRecord(0x1000, "firmware"), sRecord(0x1008, "image 01"), sRecord(0x1010, "end")};
    std::string content;
    // Records are written with "\r\n", while the traffic check below expects each one sent ending
    // in "\r" only.
    for (const std::string& record : records_) content += record + "\r\n";
    payload_ = box_.root() + "/update.S37";
    writeFile(payload_, content);
  }

  // A scanner on RS-232 that acknowledges every record and answers its queries with the
  // revision `before` until it is reset, and with the fields `after` from then on.
  std::unique_ptr<ScannerUnderTest> scanner(const std::vector<std::string>& after, bool answersAfter = true,
                                            const std::vector<std::string>& before = {"MHQ7312345678", "R4712",
                                                                                      "AAR-0412", "CCF37", "h0"}) {
    vscanner::ScannerDescription description;
    auto& rules = description.rules;
    // These times-1 rules come before the rules for the same requests added below, so the first
    // query gets `before` and the second gets `after`.
    rules.push_back(answering(bytesOf("i"), ihsAnswer(before), 1));
    rules.push_back(answering(bytesOf("h"), ihsAnswer({"T30"}), 1));
    rules.push_back(answering(bytesOf("s"), ihsAnswer({"G5"}), 1));
    // 0x06 is the acknowledgement; NakedRecordsFailTheUpdate answers 0x15 instead, which the log
    // shows as 21.
    rules.push_back(answering(bytesOf("S3"), {0x06}, 0, true));
    // The reset request gets an empty answer.
    rules.push_back(answering(bytesOf("R"), {}, 0));
    rules.push_back(answering(bytesOf("E"), {0x06}, 0));
    // With answersAfter false the second query has no rule at all, which is how
    // ScannerThatDoesNotComeBack ends in 105.
    if (answersAfter) {
      rules.push_back(answering(bytesOf("i"), ihsAnswer(after)));
      rules.push_back(answering(bytesOf("h"), ihsAnswer({"T31"})));
      rules.push_back(answering(bytesOf("s"), ihsAnswer({"G6"})));
    }
    return std::make_unique<ScannerUnderTest>(box_, "RS232Scanner", description);
  }

  RunResult update(ScannerUnderTest& scanner, std::vector<std::string> more = {}) {
    // The payload and a pause duration (-v) of 0 go first, so the extra options of a test follow
    // them.
    more.insert(more.begin(), {"-f", payload_, "-v", "0"});
    return box_.run(scanner.arguments(more));
  }

  std::string traffic() const { return readFile(box_.logFile("orblog0.txt")); }

  Sandbox box_;
  std::vector<std::string> records_;
  std::string payload_;
};

TEST_F(UpdateRun, HigherRevisionEndsWithThreeAndTheReport) {
  auto device = scanner({"MHQ7312345678", "R4713", "AAR-0413", "CCF37"});
  const RunResult run = update(*device);
  EXPECT_EQ(run.status, 3) << run.err << traffic();
  // The report drops each field's leading letter: "R4712" gives 4712, "AAR-0412" gives AR-0412 and
  // "CCF37" gives CF37.
  EXPECT_EQ(run.err, "Exiting with code 3:  (Success)\n"
                     "FirmwareRevision: 4712 ===> 4713\n"
                     "ApplicationROMFileID: AR-0412 ===> AR-0413\n"
                     "ConfigurationFileID: CF37 ===> CF37\n\n");
  EXPECT_TRUE(contains(run.out, "Waiting for the device to come back online.\nProceeding ...\n"));
  // The scanner received every record as loaded (ending in its carriage return), then the reset.
  std::vector<std::string> received;
  const vscanner::Recording recording = device->scanner().recording();
  for (const auto& request : recording.links.front().requests) {
    received.emplace_back(request.bytes.begin(), request.bytes.end());
  }
  // Without -E no "E" is sent, so the second query's three requests end the list.
  std::vector<std::string> expected{std::string("i"), std::string("h"), std::string("s")};
  for (const std::string& record : records_) expected.push_back(record + "\r");
  for (const char* request : {"R", "i", "h", "s"}) expected.emplace_back(request);
  EXPECT_EQ(received, expected);
  EXPECT_TRUE(contains(readFile(box_.summaryLog()), "Finished downloading all records.\n"));
}

TEST_F(UpdateRun, AnotherDeviceAnsweringAfterTheRestartIsNoSuccess) {
  // The extra "S…" field carries the serial number; the update must see the same one before and
  // after the restart.
  const std::vector<std::string> before = {"MHQ7312345678", "R4712", "AAR-0412", "CCF37", "S21347B0419", "h0"};
  auto other = scanner({"MHQ7312345678", "R4713", "AAR-0413", "CCF37", "S21347B0777"}, true, before);
  RunResult run = update(*other);
  EXPECT_EQ(run.status, 140) << run.err;
  EXPECT_EQ(run.err, "Exiting with code 140 (Error: The device that answered after the restart is not the device "
                     "that was updated (serial number 21347B0419 before, 21347B0777 after).)\n");
  // Destroys the first scanner before the second is built in the same sandbox.
  other.reset();
  auto same = scanner({"MHQ7312345678", "R4713", "AAR-0413", "CCF37", "S21347B0419"}, true, before);
  run = update(*same);
  EXPECT_EQ(run.status, 3) << run.err;
}

struct RevisionCase {
  std::string after;
  int code;
  std::string closing;
};

class RevisionAfterUpdate : public UpdateRun, public ::testing::WithParamInterface<RevisionCase> {};

TEST_P(RevisionAfterUpdate, DecidesTheCode) {
  // No CCF field here; the revision is appended only when the case gives one, so "" leaves it out.
  std::vector<std::string> fields = {"MHQ7312345678", "AAR-0413"};
  if (!GetParam().after.empty()) fields.push_back("R" + GetParam().after);
  auto device = scanner(fields);
  const RunResult run = update(*device);
  EXPECT_EQ(run.status, GetParam().code) << run.err;
  EXPECT_TRUE(contains(run.err, GetParam().closing)) << run.err;
}

// The same revision gives 2, a lower one 4, a revision that is not a number 1, and a missing one
// 109.
INSTANTIATE_TEST_SUITE_P(
    Table, RevisionAfterUpdate,
    ::testing::Values(RevisionCase{"4712", 2, "Exiting with code 2:  (Success)\nFirmwareRevision: 4712 ===> 4712\n"},
                      RevisionCase{"4711", 4, "Exiting with code 4:  (Success)\nFirmwareRevision: 4712 ===> 4711\n"},
                      RevisionCase{"47x1", 1, "Exiting with code 1 (Error: Unknown)\n"},
                      RevisionCase{"", 109,
                                   "Exiting with code 109 (Error: Failed to parse Firmware Revision from IHS after "
                                   "updating.)\n"}));

TEST_F(UpdateRun, MissingApplicationIdAfterTheUpdate) {
  // Without an AAR field the second query has no application identifier, which gives 110.
  auto device = scanner({"MHQ7312345678", "R4713"});
  const RunResult run = update(*device);
  EXPECT_EQ(run.status, 110);
  EXPECT_EQ(run.err, "Exiting with code 110 (Error: Failed to parse Application ROM File ID from IHS after updating.)\n");
}

TEST_F(UpdateRun, ScannerThatDoesNotComeBack) {
  auto device = scanner({}, false);
  const RunResult run = update(*device);
  EXPECT_EQ(run.status, 105);
  EXPECT_TRUE(contains(run.err, "Exiting with code 105 (Error: Failed to query Information. See the summary log "));
  const std::string summary = readFile(box_.summaryLog());
  EXPECT_TRUE(contains(summary, "  3. Is the pause duration (-v) adequately large?\n"));
}

TEST_F(UpdateRun, LeaveEnabledSendsTheEnableCommand) {
  auto device = scanner({"MHQ7312345678", "R4713", "AAR-0413"});
  // -E makes the program send "E" after the update; the test waits up to ten seconds for the
  // scanner to record it.
  const RunResult run = update(*device, {"-E"});
  EXPECT_EQ(run.status, 3) << run.err;
  // The program does not wait long for an answer; the scanner may take the command later.
  const auto enabled = [](const vscanner::Recording& seen) {
    // The enable command must be the last request on the first link.
    return !seen.links.empty() && !seen.links.front().requests.empty() &&
           seen.links.front().requests.back().bytes == bytesOf("E");
  };
  EXPECT_TRUE(device->scanner().waitUntil(enabled, std::chrono::seconds(10)));
  EXPECT_TRUE(contains(traffic(), "Enabling device.\n"));
}

TEST_F(UpdateRun, NakedRecordsFailTheUpdate) {
  vscanner::ScannerDescription description;
  description.rules.push_back(answering(bytesOf("i"), ihsAnswer({"MHQ7312345678", "R4712", "AAR-0412"})));
  description.rules.push_back(answering(bytesOf("h"), ihsAnswer({"T30"})));
  description.rules.push_back(answering(bytesOf("s"), ihsAnswer({"G5"})));
  // Every record is refused, and after the third retry record 1 fails the transfer with code 122.
  description.rules.push_back(answering(bytesOf("S3"), {0x15}, 0, true));
  ScannerUnderTest device(box_, "RS232Scanner", description);
  const RunResult run = update(device);
  EXPECT_EQ(run.status, 122);
  EXPECT_EQ(run.err, "Exiting with code 122 (Error: Failed to update the device. See logs for details.)\n");
  const std::string log = traffic();
  EXPECT_TRUE(contains(log, "Response was: NAK. Retry #3\n"));
  EXPECT_TRUE(contains(log, "No ACK response: 21 on record 1\n"));
}

TEST_F(UpdateRun, PayloadThatFailsToLoad) {
  // The count FF claims 255 bytes while only one byte follows, so loading fails before the
  // transfer and the run ends with 115.
  writeFile(payload_, "S3FF00\r\n");
  auto device = scanner({});
  const RunResult run = update(*device);
  EXPECT_EQ(run.status, 115);
  EXPECT_EQ(run.err, "Exiting with code 115 (Error: Failed to load the payload.)\n");
  EXPECT_TRUE(contains(traffic(), "Record 1: Improper Byte Count value\n"));
}

}  // namespace
}  // namespace zentup

namespace zentup {
namespace {

// Removes the scanner's entry from the serial-device list when it is reset, as a USB virtual
// port that does not come back after the restart.
class PortGoneAfterReset : public vscanner::Responder {
 public:
  explicit PortGoneAfterReset(std::string entry) : entry_(std::move(entry)) {}
  std::optional<vscanner::Answer> answer(const vscanner::LinkRequest& request) override {
    // Any other request returns no answer from this responder.
    if (request.bytes != Bytes{'R'}) return std::nullopt;
    // std::filesystem::remove returns false rather than throwing when the entry is already
    // missing.
    std::filesystem::remove(entry_);
    return vscanner::Answer{};
  }

 private:
  std::string entry_;
};

TEST_F(UpdateRun, VirtualPortIsFoundAgainAfterTheRestart) {
  // The port must be gone before the restart wait ends: the wait lasts a second.
  box_.setProperty("time_scale_percent", rapidjson::Value(10), "dev");
  vscanner::ScannerDescription description;
  description.rules.push_back(answering(bytesOf("i"), ihsAnswer({"MHQ7312345678", "R4712", "AAR-0412"}), 1));
  // This rule takes over after the times-1 rule above, so the first run reports a higher revision;
  // this description has no rule for "R".
  description.rules.push_back(answering(bytesOf("i"), ihsAnswer({"MHQ7312345678", "R4713", "AAR-0413"})));
  description.rules.push_back(answering(bytesOf("h"), ihsAnswer({"T30"})));
  description.rules.push_back(answering(bytesOf("s"), ihsAnswer({"G5"})));
  description.rules.push_back(answering(bytesOf("S3"), {0x06}, 0, true));
  ScannerUnderTest device(box_, "UsbComScanner", description);
  RunResult run = box_.run(device.arguments({"-f", payload_, "-v", "0"}));
  EXPECT_EQ(run.status, 3) << run.err;

  // The removed path is the serial-device entry the program finds this port by, so after the reset
  // it cannot find the port again.
  device.scanner().setResponder(
      std::make_shared<PortGoneAfterReset>(box_.root() + "/serial-by-id/usb-Orbelan_orbelan_usbcom_7300-if00"));
  // Without the port the rebuilt device has no path: the second query cannot open it.
  run = box_.run(device.arguments({"-f", payload_, "-v", "0"}));
  EXPECT_EQ(run.status, 105);
  EXPECT_EQ(run.err, "Exiting with code 105 (Error: Failed to open endpoint. See the summary log " + box_.summaryLog() +
                         " for details.)\n");
}

}  // namespace
}  // namespace zentup
