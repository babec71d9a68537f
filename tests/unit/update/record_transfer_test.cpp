// The record-by-record transfer over the serial kinds, against a virtual scanner: every
// answer of the scanner, how the transfer handles it, and the bytes that went out.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "config/property_store.h"
#include "unit/update/update_test_support.h"
#include "update/device_updater.h"
#include "support/temp_folder.h"
#include "update/update_settings.h"

namespace zentup {
namespace {

using namespace std::chrono_literals;
using test::appearInOrder;
using test::joined;

// The outcome message and summary line that every failed transfer in these tests ends with,
// whatever the scanner answered.
constexpr const char* kFailed = "Failed to update the device. See logs for details.";

// A serial kind and the answers its scanner gives to a record.
struct SerialLink {
  std::string name;
  DeviceKind kind;
  Bytes ack, nak, bell;
  std::optional<Bytes> cancel;  // only the plain serial links know it
  Bytes unknown;
  int unknownCode;      // what the unknown answer counts as
  bool unknownDropped;  // the link treats it as no answer at all
};

// Lets gtest name a failing parameter by its link name instead of dumping the struct's bytes.
void PrintTo(const SerialLink& link, std::ostream* out) { *out << link.name; }

// A single-cable answer frame: fixed bytes around one status character. Each answer differs from
// the others only in that character.
Bytes scAnswer(char status) { return {0x02, 0x33, 0x70, static_cast<std::uint8_t>(status), 0x03}; }

// The plain serial links share single-byte answers and differ only in unknownDropped. The
// single-cable links have no CANCEL, and an unknown answer counts as 239 on them.
const SerialLink kLinks[] = {
    {"RS232", KindSerial, {0x06}, {0x15}, {0x07}, Bytes{0x18}, {0x41}, 255, false},
    {"UsbCom", KindUsbCom, {0x06}, {0x15}, {0x07}, Bytes{0x18}, {0x41}, 255, true},
    {"SingleCable", KindSingleCable, scAnswer('0'), scAnswer('1'), scAnswer('2'), std::nullopt, scAnswer('9'),
     239, false},
    {"SingleCableCom", KindSingleCableCom, scAnswer('0'), scAnswer('1'), scAnswer('3'), std::nullopt,
     scAnswer('9'), 239, false},
};

// What record 2 of 3 is answered, and what must follow.
struct Scenario {
  std::string name;
  std::optional<Bytes> answer;  // nothing: silence
  int outcome;                  // 0: success
  std::vector<int> sends;       // records sent, in order
  std::vector<std::string> lines;
};

// Builds the log of a record refused until the retries run out. Each retry line follows an "Unable
// to read" line when the answer was unreadable, then come the retry total and the final code. The
// scenarios expect three retries when HDLMaxRetries is not set.
std::vector<std::string> resendLines(const std::string& name, bool unreadable, int finalCode) {
  std::vector<std::string> lines;
  for (int k = 1; k <= 3; ++k) {
    if (unreadable) lines.push_back("Unable to read response from device.");
    lines.push_back("Response was: " + name + ". Retry #" + std::to_string(k));
  }
  lines.push_back("Retries: 3 on record 2");
  lines.push_back("No ACK response: " + std::to_string(finalCode) + " on record 2");
  return lines;
}

// Each scenario answers record 2 of 3. With ACK all three records go out. NAK, silence and an
// unknown answer each send record 2 three times in all, then fail with 122. BELL fails after a
// single send.
std::vector<Scenario> scenariosOf(const SerialLink& link) {
  // Silence always logs "Unknown" with code 239. An unknown answer logs NO_RESPONSE on links where
  // it counts as 255, and "Unknown" otherwise.
  const std::string unknownName = link.unknownCode == 255 ? "NO_RESPONSE" : "Unknown";
  std::vector<Scenario> scenarios = {
      {"ACK", link.ack, 0, {0, 1, 2}, {}},
      {"NAK", link.nak, 122, {0, 1, 1, 1}, resendLines("NAK", false, 21)},
      {"BELL", link.bell, 122, {0, 1}, {"Response (BELL). Failure at record 2"}},
      {"silence", std::nullopt, 122, {0, 1, 1, 1}, resendLines("Unknown", true, 239)},
      {"unknown",
       link.unknown,
       122,
       {0, 1, 1, 1},
       resendLines(unknownName, link.unknownDropped, link.unknownCode)},
  };
  // Only links that know CANCEL get this case. Each CANCEL sends the transfer back to record 1, so
  // records 1 and 2 go out four times each, and the CANCEL line is logged four times.
  if (link.cancel) {
    const std::string cancel = "Response (CANCEL): 24 on record 2";
    scenarios.push_back(
        {"CANCEL", *link.cancel, 122, {0, 1, 0, 1, 0, 1, 0, 1}, {cancel, cancel, cancel, cancel}});
  }
  return scenarios;
}

// Parameterised over kLinks. device_ is kept in the fixture because expectedBytes needs the
// device's reset bytes after update has returned.
class SerialRecordTransfer : public test::UpdateTest, public ::testing::WithParamInterface<SerialLink> {
 protected:
  struct Run {
    Outcome outcome;
    Bytes received;
    std::vector<Bytes> records;
  };

  // Loads a payload of `count` records, lets `script` add the scanner's rules (the
  // records as the device frames them are given), and runs the update.
  Run update(int count,
             const std::function<void(vscanner::VirtualScanner&, const std::vector<Bytes>&)>& script,
             const std::function<void(DeviceUpdater&)>& prepare = {}) {
    vscanner::VirtualScanner scanner(test::scannerFor(GetParam().kind));
    // An empty string from start means the scanner is running.
    EXPECT_EQ(scanner.start(), "");
    // device_ is replaced on each call, so tests that call update in a loop get a fresh device
    // each time.
    device_ = test::serialKindDevice(GetParam().kind, scanner.devicePath());
    const test::SRecordPayload payload = test::sRecordPayload(count);
    DeviceUpdater updater(*device_, propertyStore());
    EXPECT_TRUE(updater.load(writePayload("update.S37", payload.text)));
    // The loader must yield exactly the generated records before their frames are worked out from
    // them.
    EXPECT_EQ(updater.records(), payload.records);
    std::vector<Bytes> frames;
    // The scanner's rules match the bytes the device writes for a record, so they are built from
    // framed records, not raw ones.
    for (const Bytes& record : payload.records) frames.push_back(test::recordFrame(*device_, record));
    // The script adds its rules after loading and before update, so they are in place when the
    // first frame arrives.
    script(scanner, frames);
    if (prepare) prepare(updater);
    Run run{updater.update(), {}, frames};
    // Everything the scanner received, through the reset, is collected only after update returns.
    run.received = test::receivedThroughReset(scanner, *device_);
    return run;
  }

  // The expected wire bytes: the frames at the `sends` indexes in send order, then the reset
  // bytes. Every run ends with the reset bytes, whether it succeeded or failed.
  Bytes expectedBytes(const Run& run, const std::vector<int>& sends) const {
    std::vector<Bytes> parts;
    for (const int index : sends) parts.push_back(run.records[static_cast<std::size_t>(index)]);
    parts.push_back(test::recordProtocolResetBytes(*device_));
    return joined(parts);
  }

  // Every record acknowledged.
  static void acknowledgeAll(vscanner::VirtualScanner& scanner, const std::vector<Bytes>& frames,
                             const Bytes& ack) {
    // Tests that need a different answer for one frame add that rule before calling this. They
    // expect it, not the acknowledgement, to answer the frame, so the earlier rule wins for as
    // long as it lasts.
    for (const Bytes& frame : frames) scanner.addRule(vscanner::answerRule(frame, ack));
  }

  std::unique_ptr<Device> device_;
};

TEST_P(SerialRecordTransfer, HandlesEveryAnswerToARecord) {
  const SerialLink& link = GetParam();
  for (const Scenario& scenario : scenariosOf(link)) {
    SCOPED_TRACE(scenario.name);
    test::LogFiles logs;  // fresh logs for each scenario
    const Run run = update(3, [&](vscanner::VirtualScanner& scanner, const std::vector<Bytes>& frames) {
      // Only record 2 gets the scenario's answer, or silence. Every other record is acknowledged.
      scanner.addRule(scenario.answer ? vscanner::answerRule(frames[1], *scenario.answer)
                                      : vscanner::silenceRule(frames[1]));
      acknowledgeAll(scanner, frames, link.ack);
    });
    // A success has an empty message. A failure carries the scenario's code and the generic
    // kFailed text.
    if (scenario.outcome == 0) {
      EXPECT_EQ(run.outcome.message(), "");
    } else {
      EXPECT_EQ(run.outcome.code(), scenario.outcome);
      EXPECT_EQ(run.outcome.message(), kFailed);
    }
    EXPECT_EQ(run.received, expectedBytes(run, scenario.sends));
    std::vector<std::string> texts;
    // Time stamps are stripped so the lines compare as plain text.
    for (const std::string& line : logs.trafficLines()) texts.push_back(test::withoutTimeStamp(line));
    // Every run logs the two opening lines, then the scenario's lines, then the reset lines, in
    // that order. appearInOrder lets other lines, such as the traffic of sends and answers, sit in
    // between.
    std::vector<std::string> expected = {"[ info ] Opening Flash Endpoint ...",
                                         "[ info ] Begin updating device ..."};
    expected.insert(expected.end(), scenario.lines.begin(), scenario.lines.end());
    expected.insert(expected.end(), {"Resetting the device.", "Sending hard reset command."});
    EXPECT_TRUE(appearInOrder(texts, expected));
    const std::vector<std::string> summary = logs.summaryLines();
    EXPECT_TRUE(appearInOrder(summary, {scenario.outcome == 0 ? "Finished downloading all records." : kFailed,
                                        "Sending hard reset command."}));
    // After a success no line mentions a Response at all.
    if (scenario.outcome == 0) {
      EXPECT_TRUE(std::none_of(texts.begin(), texts.end(),
                               [](const std::string& t) { return t.find("Response") != std::string::npos; }));
    }
  }
}

// Acknowledges every request and notes, as each arrives, how many lines of sends and of
// answers the traffic log file holds by then.
class LogWatchingScanner : public vscanner::Responder {
 public:
  LogWatchingScanner(std::string trafficPath, Bytes ack) : trafficPath_(std::move(trafficPath)), ack_(std::move(ack)) {}

  // For each request it reads the traffic log file as it stands at that moment and counts sends
  // ("Wrote(") and answers ("Read("). It then acknowledges the request with no delay. The mutex
  // guards seen_ between this method and seen().
  std::optional<vscanner::Answer> answer(const vscanner::LinkRequest&) override {
    const std::string text = test::readFile(trafficPath_);
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back({count(text, "Wrote("), count(text, "Read(")});
    return vscanner::Answer{{ack_, 0ms}};
  }

  std::vector<std::pair<int, int>> seen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  static int count(const std::string& text, const std::string& word) {
    int found = 0;
    // Overlapping matches are counted too, because the search resumes one byte after each hit.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++found;
    return found;
  }

  const std::string trafficPath_;
  const Bytes ack_;
  mutable std::mutex mutex_;
  // One pair per request, in the order the requests arrived: the number of send lines and of
  // answer lines in the file at that moment.
  std::vector<std::pair<int, int>> seen_;
};

// The lines of a record (its send and its answer) are in the traffic log file before the
// next record goes out, so that a program that dies loses none of them.
TEST_P(SerialRecordTransfer, EveryRecordsLinesAreInTheFileBeforeTheNextRecordGoesOut) {
  test::LogFiles logs;
  std::shared_ptr<LogWatchingScanner> watcher;
  // The responder takes the place of rule matching, so every request is acknowledged and counted.
  const Run run = update(4, [&](vscanner::VirtualScanner& scanner, const std::vector<Bytes>&) {
    watcher = std::make_shared<LogWatchingScanner>(trafficLog().path(), GetParam().ack);
    scanner.setResponder(watcher);
  });
  EXPECT_EQ(run.outcome.message(), "");
  const std::vector<std::pair<int, int>> seen = watcher->seen();
  ASSERT_GE(seen.size(), 4u);
  for (int record = 0; record < 4; ++record) {
    // When record k (counting from 0) arrives, exactly k sends and k answers must already be in
    // the file. A lower count means earlier lines were still buffered when the next record went
    // out.
    EXPECT_EQ(seen[static_cast<std::size_t>(record)], std::make_pair(record, record)) << "record " << record + 1;
  }
}

TEST_P(SerialRecordTransfer, ResendsARefusedRecordUntilItIsAccepted) {
  const SerialLink& link = GetParam();
  const Run run = update(3, [&](vscanner::VirtualScanner& scanner, const std::vector<Bytes>& frames) {
    // With times = 1 the NAK answers only the first send of record 3; the resend falls through to
    // the acknowledgement.
    vscanner::Rule refuseOnce = vscanner::answerRule(frames[2], link.nak);
    refuseOnce.times = 1;
    scanner.addRule(refuseOnce);
    acknowledgeAll(scanner, frames, link.ack);
  });
  EXPECT_EQ(run.outcome.message(), "");
  // Record 3 goes out twice and the run still succeeds. The log has one retry line and no
  // "Retries:" total line.
  EXPECT_EQ(run.received, expectedBytes(run, {0, 1, 2, 2}));
  EXPECT_EQ(trafficTextsWith("Response was:"), std::vector<std::string>{"Response was: NAK. Retry #1"});
  EXPECT_TRUE(trafficTextsWith("Retries:").empty());
}

TEST_P(SerialRecordTransfer, RetryCountSettingLimitsTheSends) {
  const SerialLink& link = GetParam();
  // HDLMaxRetries caps the sends of the refused first record: 1 sends it once and 5 sends it five
  // times. Zero or a negative value sends nothing, and the run still fails with 122.
  for (const auto& [retries, sends] :
       std::vector<std::pair<int, std::vector<int>>>{{1, {0}}, {5, {0, 0, 0, 0, 0}}, {0, {}}, {-2, {}}}) {
    SCOPED_TRACE(retries);
    test::LogFiles logs;
    useProperties(R"("HDLMaxRetries": )" + std::to_string(retries));
    const Run run = update(2, [&](vscanner::VirtualScanner& scanner, const std::vector<Bytes>& frames) {
      scanner.addRule(vscanner::answerRule(frames[0], link.nak));
      acknowledgeAll(scanner, frames, link.ack);
    });
    EXPECT_EQ(run.outcome.code(), 122);
    EXPECT_EQ(run.received, expectedBytes(run, sends));
    const std::string code = retries > 0 ? "21" : "239";  // no send: nothing was answered
    std::vector<std::string> texts;
    for (const std::string& line : logs.trafficLines()) texts.push_back(test::withoutTimeStamp(line));
    // The final line names record 1 whether or not it was ever sent.
    EXPECT_TRUE(appearInOrder(texts, {"No ACK response: " + code + " on record 1"}));
  }
}

// Silence after the last record is not a failure. Each of the three records goes out once, with no
// retry. An informational line in both logs comes before the reset and the finish line.
TEST_P(SerialRecordTransfer, FinalRecordWithoutAnswerCountsAsDeliveredWithAnInformationalLine) {
  const SerialLink& link = GetParam();
  const Run run = update(3, [&](vscanner::VirtualScanner& scanner, const std::vector<Bytes>& frames) {
    scanner.addRule(vscanner::silenceRule(frames[2]));
    acknowledgeAll(scanner, frames, link.ack);
  });
  EXPECT_EQ(run.outcome.message(), "");
  EXPECT_EQ(run.received, expectedBytes(run, {0, 1, 2}));
  const std::string note =
      "Informational only: No usable answer to final record 3 (retries: 0); it counts as delivered.";
  EXPECT_TRUE(appearInOrder(trafficTexts(), {note, "Resetting the device."}));
  EXPECT_TRUE(appearInOrder(summaryLines(), {note, "Finished downloading all records."}));
  // Neither the refusal line nor the unreadable-answer line may appear for the final record.
  EXPECT_TRUE(trafficTextsWith("No ACK response").empty());
  EXPECT_TRUE(trafficTextsWith("Unable to read response").empty());
}

// A scanner that vanishes while a record's answer is due (unplugged) ends the wait at once, as
// its time-out would have ended it: during the records the record is sent again and that write
// fails (124); at the final record the record counts as delivered, and the reset that follows
// cannot be sent. The time-out is ten hours at this time scale.
TEST_P(SerialRecordTransfer, AScannerThatVanishesEndsTheWaitAsItsTimeOutWould) {
  const SerialLink& link = GetParam();
  // If only this time-out could end the wait, the test would hang; finishing at all shows that the
  // vanishing scanner ended it.
  useProperties(R"("HDLTimeout": 900000000)");
  // The single line the device stream logs when it loses the scanner. Each case expects it exactly
  // once.
  const std::string gone = "DeviceStream::BytesRead: the device is gone (hang-up); nothing more can be read.";
  struct Case {
    const char* name;
    std::size_t vanishing;  // the record whose answer never comes
    int code;
    std::string message;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"during the records", 1, kCodeWriteFailed, "Unable to write data to device.",
       {gone, "Unable to read response from device.", "Response was: Unknown. Retry #1"}},
      {"at the final record", 2, 0, "",
       {gone, "Informational only: No usable answer to final record 3 (retries: 0); it counts as delivered.",
        "Resetting the device.", "Sending hard reset command."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogFiles logs;
    vscanner::VirtualScanner scanner(test::scannerFor(link.kind));
    ASSERT_EQ(scanner.start(), "");
    device_ = test::serialKindDevice(link.kind, scanner.devicePath());
    const test::SRecordPayload payload = test::sRecordPayload(3);
    DeviceUpdater updater(*device_, propertyStore());
    ASSERT_TRUE(updater.load(writePayload("update.S37", payload.text)));
    for (std::size_t i = 0; i < payload.records.size(); ++i) {
      const Bytes frame = test::recordFrame(*device_, payload.records[i]);
      // Only the case's record vanishes and the others are acknowledged, so the two cases differ
      // only in where the scanner disappears.
      scanner.addRule(i == c.vanishing ? vscanner::vanishRule(frame) : vscanner::answerRule(frame, link.ack));
    }
    const Outcome outcome = updater.update();
    EXPECT_EQ(outcome.code(), c.code);
    EXPECT_EQ(outcome.message(), c.message);
    std::vector<std::string> texts;
    for (const std::string& line : logs.trafficLines()) texts.push_back(test::withoutTimeStamp(line));
    EXPECT_TRUE(appearInOrder(texts, c.lines));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), gone), 1);
    // There is no second retry: after the first failed read the resend cannot be written, and the
    // run ends there.
    EXPECT_TRUE(trafficTextsWith("Retry #2").empty());
  }
}

TEST_P(SerialRecordTransfer, ForeignFirmwareRecordGetsTheHint) {
  const SerialLink& link = GetParam();
  vscanner::VirtualScanner scanner(test::scannerFor(link.kind));
  ASSERT_EQ(scanner.start(), "");
  device_ = test::serialKindDevice(link.kind, scanner.devicePath());
  DeviceUpdater updater(*device_, propertyStore());
  // This record carries the mark the hint depends on; the first record is an ordinary S3 record.
  const std::string foreign = "S006000004ABCDEF";
  ASSERT_TRUE(updater.load(writePayload("update.S37", "S3040000AAAA\r\n" + foreign + "\r\n")));
  scanner.addRule(vscanner::answerRule(test::recordFrame(*device_, updater.records()[0]), link.ack));
  // The first record is acknowledged and the marked one is answered with BELL, which puts the
  // incorrect-firmware hint into the summary after kFailed.
  scanner.addRule(vscanner::answerRule(test::recordFrame(*device_, updater.records()[1]), link.bell));
  EXPECT_EQ(updater.update().code(), 122);
  EXPECT_TRUE(appearInOrder(summaryLines(), {"Response (BELL). Failure at record 2", kFailed,
                                             "It appears incorrect firmware was uploaded to this device."}));
}

TEST_P(SerialRecordTransfer, WithoutTheForeignMarkThereIsNoHint) {
  const SerialLink& link = GetParam();
  const Run run = update(2, [&](vscanner::VirtualScanner& scanner, const std::vector<Bytes>& frames) {
    // BELL on the first of two ordinary generated records. No rule is needed for record 2, since
    // BELL ends the transfer after a single send.
    scanner.addRule(vscanner::answerRule(frames[0], link.bell));
  });
  EXPECT_EQ(run.outcome.code(), 122);
  const std::vector<std::string> summary = summaryLines();
  // The hint must be absent entirely, not merely out of order.
  EXPECT_EQ(std::count(summary.begin(), summary.end(),
                       "It appears incorrect firmware was uploaded to this device."),
            0);
}

// One instantiation per link, each named by the link's name field, so a failing test's name ends
// in RS232, UsbCom, SingleCable or SingleCableCom.
INSTANTIATE_TEST_SUITE_P(Links, SerialRecordTransfer, ::testing::ValuesIn(kLinks),
                         [](const ::testing::TestParamInfo<SerialLink>& info) { return info.param.name; });

}  // namespace
}  // namespace zentup
