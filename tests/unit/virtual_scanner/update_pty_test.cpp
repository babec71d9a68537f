// The described scanner taking firmware over a real pseudo-terminal pair on the serial
// kinds: the records as the program loads and frames them, the answers it classifies, the
// reset, the restart and the revision after it.

#include <gtest/gtest.h>

#include <chrono>

#include "ihs_test_scanner.h"
#include "pty_client.h"
#include "protocol/link_framing.h"
#include "update_payloads.h"
#include "vscanner/scanner_responder.h"
#include "vscanner/virtual_scanner.h"

namespace zentup::vscanner {
namespace {

using namespace std::chrono_literals;
using test::hex;
using test::PtyClient;

// How long each read waits for a record's answer, for the reset's acknowledgement and for an
// Information that must come at once.
constexpr auto kPatience = 2000ms;
// Long enough that a question sent right after the reset still finds the scanner restarting,
// however busy the machine.
constexpr auto kRestart = 1000ms;

// One instantiation: the link kind, and whether single-cable frames carry a block check. SetUp
// passes the flag to both the scanner's affixes and parameters_, so the test frames exactly as the
// scanner expects.
struct SerialCase {
  LinkKind kind;
  bool blockCheck;
};

// gtest uses this to show the parameter in failure messages; it prints only the kind, so the
// block-check flag shows in the test name from caseName instead.
void PrintTo(const SerialCase& test, std::ostream* out) { *out << linkKindName(test.kind); }

// gtest accepts only letters, digits and underscores in parameter names, so '-' and '/' are
// dropped from the kind's name. For example, a kind named "A-B" with a block check becomes
// "ABWithBlockCheck".
std::string caseName(const testing::TestParamInfo<SerialCase>& info) {
  std::string name = linkKindName(info.param.kind) + (info.param.blockCheck ? "WithBlockCheck" : "");
  std::erase_if(name, [](char c) { return c == '-' || c == '/'; });
  return name;
}

// Each test may change behaviour_ after SetUp and must then call start(), which builds the
// responder from behaviour_; changes made after start() do not reach the scanner.
class UpdatingScannerOverPty : public testing::TestWithParam<SerialCase> {
 protected:
  void SetUp() override {
    // The scanner's config_ and the test's parameters_ get the same prefix 0x02, suffix 0x0D and
    // block-check flag, so that frames built by frameOf and resetCommand match the scanner's
    // framing.
    config_.kind = GetParam().kind;
    config_.serial = test::affixes(0x02, 0x0D, GetParam().blockCheck);
    parameters_.prefix = 0x02;
    parameters_.suffix = 0x0D;
    parameters_.blockCheck = GetParam().blockCheck;
    behaviour_ = test::smallScanner();
    behaviour_.update.restartDelay = kRestart;
  }

  void start() {
    scanner_ = std::make_unique<VirtualScanner>(config_);
    scanner_->setResponder(makeScannerResponder(behaviour_, config_));
    // start() returns an empty string on success; any other text fails here and is printed as the
    // reason.
    ASSERT_EQ(scanner_->start(), "");
    port_ = std::make_unique<PtyClient>(scanner_->devicePath());
    ASSERT_TRUE(port_->isOpen());
  }

  bool singleCable() const { return isSingleCableLink(GetParam().kind); }

  // What the program writes for one record, and for the reset after the transfer.
  Bytes frameOf(const Bytes& record) const {
    // On the other serial kinds the record goes out as loaded, already ending with its carriage
    // return; only single-cable kinds wrap it in a record frame.
    return singleCable() ? SingleCableFrame(ScRecord, parameters_, 0, record) : record;
  }
  Bytes resetCommand() const { return singleCable() ? SingleCableFrame(ScReset, parameters_, 0) : Bytes{'R'}; }

  // The answer the program classifies as ACK ("0"), NAK ("1") or BELL ("2").
  Bytes answer(std::uint8_t serialByte, std::uint8_t singleCableDigit) const {
    // Single-cable answers are five bytes: prefix 0x02, '3', '0', the digit, then suffix 0x0D. For
    // example, nak() is 02 '3' '0' '1' 0D. The other kinds answer one ASCII control byte.
    return singleCable() ? Bytes{0x02, '3', '0', singleCableDigit, 0x0D} : Bytes{serialByte};
  }
  Bytes ack() const { return answer(0x06, '0'); }
  Bytes nak() const { return answer(0x15, '1'); }
  Bytes bell() const { return answer(0x07, '2'); }

  // Passing the expected answer's size makes a wrong or missing reply show as a mismatch once
  // kPatience runs out, instead of blocking.
  Bytes send(const Bytes& record, std::size_t answerSize) {
    EXPECT_TRUE(port_->write(frameOf(record)));
    return port_->read(answerSize, kPatience);
  }

  // The scanner's Information as the program asks for it.
  std::string information(std::chrono::milliseconds patience) {
    EXPECT_TRUE(port_->write(singleCable() ? SingleCableFrame(ScInformation, parameters_, 0)
                                           : test::programRequest(GetParam().kind, 0, 0)));
    // The answer must end with EOT (0x04), followed by the suffix on single-cable kinds. A silent
    // scanner yields an empty string once `patience` runs out.
    const Bytes answer = port_->readUntilEndsWith(singleCable() ? hex("04 0D") : hex("04"), patience);
    return std::string(answer.begin(), answer.end());
  }

  // The Information once the scanner is back from its restart, asked again while it is silent.
  std::string informationOnceRestarted() {
    // The deadline is 10 s and each try waits about 333 ms, so there are some thirty tries at
    // most; an empty answer means the scanner is still restarting and triggers the next question.
    const auto deadline = std::chrono::steady_clock::now() + 10 * kRestart;
    std::string answer;
    while (answer.empty() && std::chrono::steady_clock::now() < deadline) answer = information(kRestart / 3);
    return answer;
  }

  ScannerConfig config_;
  SingleCableParameters parameters_;
  ScannerBehaviour behaviour_;
  std::unique_ptr<VirtualScanner> scanner_;
  std::unique_ptr<PtyClient> port_;
};

TEST_P(UpdatingScannerOverPty, TakesThePayloadRestartsAndReportsTheNewRevision) {
  start();
  const std::string path = test::samplePayload("handheld-7300q-lt.S37");
  SerialDevice device{SerialParameters{}};
  const std::vector<Bytes> records = test::programRecords(path, device);
  // The record count is pinned to the shipped sample, so any change in how the program loads it
  // shows up here first.
  ASSERT_EQ(records.size(), 402u);
  for (const Bytes& record : records) ASSERT_EQ(send(record, ack().size()), ack());

  ASSERT_TRUE(port_->write(resetCommand()));
  // This question arrives well within the 1000 ms restart, and it gets only a third of that time
  // to be answered, so silence is expected.
  EXPECT_EQ(information(kRestart / 3), "");  // restarting: not a word
  const std::string after = informationOnceRestarted();
  EXPECT_NE(after.find("R4713"), std::string::npos) << after;
  EXPECT_NE(after.find("AHQ73APP-0413"), std::string::npos) << after;

  const FirmwareReceipt firmware = scanner_->firmware();
  EXPECT_EQ(firmware.form, TransferForm::Records);
  EXPECT_TRUE(firmware.installed);
  EXPECT_EQ(firmware.payload(), test::fileBytes(path));
  // The recording holds one piece per record sent.
  EXPECT_EQ(scanner_->recording().firmware->pieces.size(), records.size());
}

TEST_P(UpdatingScannerOverPty, RefusesADamagedRecordAndTakesItsResend) {
  start();
  const std::vector<std::string> lines = test::imageLines("REV=4800", 2);
  const auto record = [](const std::string& line) {
    Bytes bytes(line.begin(), line.end());
    bytes.push_back('\r');
    return bytes;
  };
  EXPECT_EQ(send(record(lines[0]), ack().size()), ack());
  EXPECT_EQ(send(record(test::corrupted(lines[1])), nak().size()), nak());
  // Dropping the last two hex digits removes the checksum byte, so the record no longer matches
  // its own count field.
  EXPECT_EQ(send(record(lines[1].substr(0, lines[1].size() - 2)), nak().size()), nak());
  EXPECT_EQ(send(record(lines[1]), ack().size()), ack());
  EXPECT_EQ(scanner_->firmware().damaged, 2);
}

TEST_P(UpdatingScannerOverPty, AnswersAsScriptedPerRecordNumber) {
  // Record numbers count from 1, so records[1] is record 2. Each script entry here applies once:
  // record 2 gets one NAK, record 3 one silence and record 4 one BELL.
  behaviour_.update.recordAnswers = {{2, RecordAnswer::Nak, 1}, {3, RecordAnswer::Silent, 1}, {4, RecordAnswer::Bell, 1}};
  start();
  SerialDevice device{SerialParameters{}};
  const std::vector<Bytes> records = test::programRecords(test::samplePayload("fixed-flatbed-90i.S37"), device);
  EXPECT_EQ(send(records[0], ack().size()), ack());
  EXPECT_EQ(send(records[1], nak().size()), nak());
  EXPECT_EQ(send(records[1], ack().size()), ack());
  ASSERT_TRUE(port_->write(frameOf(records[2])));
  // The scripted silence: no byte arrives within 300 ms, and the resend of the same record is then
  // acknowledged.
  EXPECT_TRUE(port_->read(1, 300ms).empty());
  EXPECT_EQ(send(records[2], ack().size()), ack());
  EXPECT_EQ(send(records[3], bell().size()), bell());

  // The program gives up and resets: the scanner restarts with the firmware it had.
  ASSERT_TRUE(port_->write(resetCommand()));
  // R4712 is the revision the scanner reports before any update, as shown by the
  // reset-outside-an-update test.
  EXPECT_NE(informationOnceRestarted().find("R4712"), std::string::npos);
  EXPECT_FALSE(scanner_->firmware().installed);
}

// A record scripted to vanish is taken, and the scanner goes away instead of answering.
TEST_P(UpdatingScannerOverPty, VanishesAtTheScriptedRecord) {
  // The scanner hangs up on record 2; the two pieces counted below are records 1 and 2.
  behaviour_.update.recordAnswers = {{2, RecordAnswer::Vanish, 1}};
  start();
  SerialDevice device{SerialParameters{}};
  const std::vector<Bytes> records = test::programRecords(test::samplePayload("fixed-flatbed-90i.S37"), device);
  EXPECT_EQ(send(records[0], ack().size()), ack());
  ASSERT_TRUE(port_->write(frameOf(records[1])));
  EXPECT_TRUE(port_->waitForHangUp(120s));
  EXPECT_EQ(scanner_->firmware().pieces.size(), 2u) << "the record was taken";
  EXPECT_FALSE(scanner_->firmware().installed);
}

TEST_P(UpdatingScannerOverPty, AcknowledgesAResetOutsideAnUpdate) {
  start();
  ASSERT_TRUE(port_->write(resetCommand()));
  // A reset outside an update is acknowledged and answered at once. The Information that follows
  // is expected within kPatience with the old revision, with no restart silence.
  const Bytes acknowledged = singleCable() ? Bytes{0x02, '3', '0', 0x06, '2', '1', 0x0D} : hex("06 04");
  EXPECT_EQ(port_->read(acknowledged.size(), kPatience), acknowledged);
  EXPECT_NE(information(kPatience).find("R4712"), std::string::npos);
}

// Only the SingleCable case frames with a block check.
INSTANTIATE_TEST_SUITE_P(SerialKinds, UpdatingScannerOverPty,
                         testing::Values(SerialCase{LinkKind::Rs232, false}, SerialCase{LinkKind::UsbCom, false},
                                         SerialCase{LinkKind::SingleCable, true},
                                         SerialCase{LinkKind::SingleCableCom, false}),
                         caseName);

TEST(UpdatingScannerOverPtyInstantly, AcknowledgesEveryFramedRecordUnchecked) {
  ScannerConfig config;
  config.kind = LinkKind::Rs232;
  ScannerBehaviour behaviour = test::smallScanner();
  behaviour.update.instantAck = true;
  VirtualScanner scanner(config);
  scanner.setResponder(makeScannerResponder(behaviour, config));
  ASSERT_EQ(scanner.start(), "");
  PtyClient port(scanner.devicePath());
  // The single S3 data record of a one-record image is damaged and given the serial record end,
  // then sent three times.
  const std::string damaged = test::corrupted(test::imageLines("", 1)[1]) + "\r";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(port.write(test::text(damaged)));
    EXPECT_EQ(port.read(1, kPatience), hex("06"));
  }
  // With instantAck set, no record is checked, so the damaged counter stays at 0.
  EXPECT_EQ(scanner.firmware().damaged, 0);
}

}  // namespace
}  // namespace zentup::vscanner
