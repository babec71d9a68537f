// Details of the record transfer: fault injection, the settings and their time-outs, the
// longer wait for the final USB/COM record, single-cable answers in pieces.

#include <gtest/gtest.h>

#include "config/property_store.h"
#include "unit/update/update_test_support.h"
#include "update/device_updater.h"
#include "update/update_settings.h"

namespace zentup {
namespace {

using namespace std::chrono_literals;
using test::appearInOrder;

// Each update() builds a fresh scanner, device and updater, so one test may run several updates in
// a row; device_, frames_ and received_ keep the latest run's values for sentRecords and the
// assertions.
class TransferDetails : public test::UpdateTest {
 protected:
  // Updates a device of the kind with a payload of `count` records, all acknowledged with
  // `ack` unless an earlier rule (added by `script`) takes them.
  Outcome update(
      DeviceKind kind, int count, const Bytes& ack,
      const std::function<void(vscanner::VirtualScanner&, const std::vector<Bytes>&)>& script = {}) {
    vscanner::VirtualScanner scanner(test::scannerFor(kind));
    EXPECT_EQ(scanner.start(), "");
    device_ = test::serialKindDevice(kind, scanner.devicePath());
    const test::SRecordPayload payload = test::sRecordPayload(count);
    DeviceUpdater updater(*device_, propertyStore());
    EXPECT_TRUE(updater.load(writePayload("update.S37", payload.text)));
    // A test may call update() more than once, so the previous run's frames are dropped before
    // sentRecords indexes into this run's.
    frames_.clear();
    for (const Bytes& record : payload.records) frames_.push_back(test::recordFrame(*device_, record));
    // The script's rules are added before the blanket answer rules, so for the frames they match
    // they take precedence over `ack`.
    if (script) script(scanner, frames_);
    for (const Bytes& frame : frames_) scanner.addRule(vscanner::answerRule(frame, ack));
    const Outcome outcome = updater.update();
    // Waits for the reset to arrive, because the scanner reads on its own thread after the
    // updater's writes have returned.
    received_ = test::receivedThroughReset(scanner, *device_);
    return outcome;
  }

  // Builds the exact expected wire bytes: the frames in send order, repeats included, then the
  // link's reset; for example {0, 0, 1} is record 0 twice, record 1, then the reset.
  Bytes sentRecords(const std::vector<int>& sends) const {
    std::vector<Bytes> parts;
    for (const int index : sends) parts.push_back(frames_[static_cast<std::size_t>(index)]);
    parts.push_back(test::recordProtocolResetBytes(*device_));
    return test::joined(parts);
  }

  std::unique_ptr<Device> device_;
  std::vector<Bytes> frames_;
  Bytes received_;
};

struct InjectionCase {
  std::string type;
  int outcome;  // 0: success
  std::vector<int> sends;
  std::vector<std::string> lines;
};

// Lists records 0 to `last` once per pass; passesUpTo(5, 4) gives 0..5 four times, 24 indices, for
// the cancel case, which starts from record 0 again after each cancel at the sixth record.
std::vector<int> passesUpTo(int last, int passes) {
  std::vector<int> sends;
  for (int pass = 0; pass < passes; ++pass) {
    for (int j = 0; j <= last; ++j) sends.push_back(j);
  }
  return sends;
}

// With 10 records and a failure point of 50, the injection hits index 5, logged as record 6; nak
// and No_Response send that record once more, while BELL and cancel stop there with code 122.
TEST_F(TransferDetails, FaultInjectionReplacesTheAnswerAtItsPercentage) {
  const std::string cancel = "Response (CANCEL): 24 on record 6";
  const std::string injectedCancel = "Injected Failure encountered: CANCEL";
  const std::vector<InjectionCase> cases = {
      {"nak",
       0,
       {0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 9},
       {"Injected Failure encountered: NAK", "Response was: NAK. Retry #1", "Resetting the device."}},
      {"No_Response",
       0,
       {0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 9},
       {"Injected Failure encountered: NO_RESPONSE", "Response was: NO_RESPONSE. Retry #1"}},
      {"BELL",
       122,
       {0, 1, 2, 3, 4, 5},
       {"Injected Failure encountered: BELL", "Response (BELL). Failure at record 6"}},
      {"cancel",
       122,
       passesUpTo(5, 4),
       {injectedCancel, cancel, injectedCancel, cancel, injectedCancel, cancel, injectedCancel, cancel}},
      {"TIMEOUT", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
  };
  for (const InjectionCase& c : cases) {
    SCOPED_TRACE(c.type);
    test::LogFiles logs;
    // The types are given in mixed case while the expected log lines show them upper-cased; both
    // settings go into the "dev" object.
    useProperties("", R"("HDLFailurePoint": 50, "HDLFailureType": ")" + c.type + "\"");
    const Outcome outcome = update(KindSerial, 10, {0x06});
    if (c.outcome == 0) {
      EXPECT_EQ(outcome.message(), "");
    } else {
      EXPECT_EQ(outcome.code(), c.outcome);
    }
    // Compared byte for byte, so an extra or missing resend of any record fails here.
    EXPECT_EQ(received_, sentRecords(c.sends));
    std::vector<std::string> texts;
    for (const std::string& line : logs.trafficLines()) texts.push_back(test::withoutTimeStamp(line));
    EXPECT_TRUE(appearInOrder(texts, c.lines));
    const auto injected = std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
      return text.rfind("Injected Failure encountered: ", 0) == 0;
    });
    // TIMEOUT logs no injection at all, cancel logs one per pass (four), and every other type logs
    // exactly one.
    EXPECT_EQ(injected, c.type == "TIMEOUT" ? 0 : c.type == "cancel" ? 4 : 1);
    const auto resends = std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
      return text.rfind("Response was: ", 0) == 0;
    });
    // Only the nak and No_Response cases send 11 records, the one resend being announced by a
    // single "Response was: " line.
    EXPECT_EQ(resends, c.sends.size() == 11 ? 1 : 0);
  }
}

// A point of 100 lies past the last record, so even a refusing type never fires and the 4-record
// update succeeds.
TEST_F(TransferDetails, FailurePointOfOneHundredIsNeverReached) {
  useProperties("", R"("HDLFailurePoint": 100, "HDLFailureType": "BELL")");
  EXPECT_EQ(update(KindSerial, 4, {0x06}).message(), "");
  EXPECT_TRUE(trafficTextsWith("Injected").empty());
}

// The final timeout is seven times the timeout (60000 gives 420000, 25000 gives 175000, 300 gives
// 2100) and is capped at 2147483647 when 7 × 2000000000 would overflow an int. HDLTimeout 1000 is
// raised to the 25000 floor, while 30000 at a 1 % scale gives 300, below that floor, so scaling is
// applied after the floor. A missing scale counts as 100 %, and HDLMaxRetries 0 is kept as is.
TEST_F(TransferDetails, SettingsAreFlooredAndScaled) {
  struct SettingsCase {
    std::string members;
    int timeoutMs, finalTimeoutMs, maxRetries;
    bool terminalFailure;
  };
  const std::vector<SettingsCase> cases = {
      {R"("dev": {})", 60000, 420000, 3, false},
      {R"("HDLTimeout": 1000, "HDLMaxRetries": 0, "dev": {"TerminalUsbOemFailure": true})", 25000, 175000, 0,
       true},
      {R"("HDLTimeout": 30000, "dev": {"time_scale_percent": 1})", 300, 2100, 3, false},
      {R"("HDLTimeout": 2000000000, "dev": {})", 2000000000, 2147483647, 3, false},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.members);
    const std::string path = writePayload("settings.json", "{" + c.members + "}");
    // Loading this file replaces the fixture's properties, including its 4 % time scale; TearDown
    // restores an empty set afterwards.
    ASSERT_TRUE(propertyStore().load(path));
    const RecordTransferSettings settings = readRecordTransferSettings(propertyStore());
    EXPECT_EQ(settings.timeoutMs, c.timeoutMs);
    EXPECT_EQ(settings.finalTimeoutMs, c.finalTimeoutMs);
    EXPECT_EQ(settings.maxRetries, c.maxRetries);
    EXPECT_EQ(settings.terminalUsbOemFailure, c.terminalFailure);
    EXPECT_EQ(hdlTimeoutMs(propertyStore()), c.timeoutMs);
  }
  EXPECT_TRUE(summaryLines().empty());  // read quietly
}

// The final USB/COM record is awaited seven times as long: a refusal that comes after the
// normal wait still counts there, while on RS-232 the final record went unanswered.
TEST_F(TransferDetails, FinalUsbComRecordIsAwaitedLonger) {
  const auto lateBell = [](vscanner::VirtualScanner& scanner, const std::vector<Bytes>& frames) {
    vscanner::Rule late = vscanner::answerRule(frames.back(), {});
    late.answer = {{{0x07}, 2500ms}};  // after the normal wait (1 s), well within the final one (7 s)
    scanner.addRule(late);
  };
  // The USB-COM final record waits long enough for the late BELL, so the update fails with 122.
  const Outcome usbCom = update(KindUsbCom, 3, {0x06}, lateBell);
  EXPECT_EQ(usbCom.code(), 122);
  const std::vector<std::string> texts = trafficTexts();
  const auto increase = std::find(texts.begin(), texts.end(), "Increasing timeout for final record");
  ASSERT_NE(increase, texts.end());
  // Logged just before the final record is sent: after the second record's answer.
  EXPECT_EQ(
      std::count_if(increase, texts.end(), [](const std::string& t) { return t.rfind("Wrote(", 0) == 0; }),
      2);  // the final record and the reset
  EXPECT_TRUE(appearInOrder(texts, {"Response (BELL). Failure at record 3"}));

  test::LogFiles logs;
  // On RS-232 the final record gets only the normal one-second wait, so the BELL at 2.5 s is never
  // seen and the update reports success.
  const Outcome rs232 = update(KindSerial, 3, {0x06}, lateBell);
  EXPECT_EQ(rs232.message(), "");
  std::vector<std::string> serialTexts;
  // This run's traffic is read through its own LogFiles, not through trafficTexts().
  for (const std::string& line : logs.trafficLines()) serialTexts.push_back(test::withoutTimeStamp(line));
  EXPECT_EQ(std::count(serialTexts.begin(), serialTexts.end(), "Increasing timeout for final record"), 0);
}

TEST_F(TransferDetails, SingleCableAnswerInPiecesIsReadOn) {
  const auto inPieces = [](vscanner::VirtualScanner& scanner, const std::vector<Bytes>& frames) {
    vscanner::Rule pieces = vscanner::answerRule(frames[0], {});
    // Frame 0's answer arrives as two writes 100 ms apart that together equal `ack`, so the reader
    // must keep reading after the first piece.
    pieces.answer = {{{0x02, 0x33, 0x70}, 0ms}, {{0x30, 0x03}, 100ms}};
    scanner.addRule(pieces);
  };
  EXPECT_EQ(update(KindSingleCable, 2, {0x02, 0x33, 0x70, 0x30, 0x03}, inPieces).message(), "");
  // Each record was sent exactly once, so the split answer caused no retry.
  EXPECT_EQ(received_, sentRecords({0, 1}));
  EXPECT_TRUE(trafficTextsWith("Response was").empty());

  // A frame that stops arriving half-way is no answer: the record is sent again.
  test::LogFiles logs;
  const auto cutShort = [](vscanner::VirtualScanner& scanner, const std::vector<Bytes>& frames) {
    // Only the first two bytes of the answer come, and only once, so the resend of record 0 falls
    // through to the full answer rule added after it.
    vscanner::Rule cut = vscanner::answerRule(frames[0], {0x02, 0x33});
    cut.times = 1;
    scanner.addRule(cut);
  };
  EXPECT_EQ(update(KindSingleCableCom, 2, {0x02, 0x33, 0x70, 0x30, 0x03}, cutShort).message(), "");
  EXPECT_EQ(received_, sentRecords({0, 0, 1}));
  std::vector<std::string> texts;
  for (const std::string& line : logs.trafficLines()) texts.push_back(test::withoutTimeStamp(line));
  EXPECT_TRUE(appearInOrder(texts, {"Response was: Unknown. Retry #1"}));
  // A cut answer is classed as "Unknown" and retried, without the read-failure line.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Unable to read response from device."), 0);
}

// With three records and a 150 ms delay before each answer is awaited, the update must take at
// least 450 ms.
TEST_F(TransferDetails, RecordDelayPausesBeforeEachAnswerIsAwaited) {
  vscanner::VirtualScanner scanner(test::scannerFor(KindSerial));
  ASSERT_EQ(scanner.start(), "");
  device_ = test::serialKindDevice(KindSerial, scanner.devicePath());
  DeviceUpdater updater(*device_, propertyStore());
  ASSERT_TRUE(updater.load(writePayload("update.S37", test::sRecordPayload(3).text)));
  // Every record frame starts with 'S', so this one prefix rule acknowledges all three records.
  scanner.addRule(vscanner::answerPrefixRule({'S'}, {0x06}));
  updater.setRecordDelayMs(150);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(updater.update().message(), "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms);
}

}  // namespace
}  // namespace zentup
