// USB-OEM updates against a virtual scanner reached through the HID interposer. The
// interposer must be preloaded from the start of the process, so a launcher test runs this
// binary again with it for the UsbOemStart, UsbOemTransfer and UsbOemAlternative tests;
// without it they skip.

#include <gtest/gtest.h>

#include <filesystem>

#include "config/property_store.h"
#include "logging/profiler.h"
#include "platform/host.h"
#include "platform/process.h"
#include "support/child_tests.h"
#include "support/scoped_environment.h"
#include "unit/update/payload_samples.h"
#include "unit/update/update_test_support.h"
#include "update/device_updater.h"
#include "update/update_start.h"
#include "protocol/usb_oem_commands.h"
#include "vscanner/hid_wire.h"

namespace zentup {
namespace {

using namespace std::chrono_literals;
using test::appearInOrder;

constexpr const char* kFlashLink = "virtual-hid/flash";

// This test runs in the plain test run. It starts this same binary again with the interposer
// preloaded, filtered to the three interposer fixtures. In that child run it skips itself so it
// does not start a run again.
TEST(UsbOemUnderInterposer, RunsTheUsbOemUpdateTests) {
  if (test::hidInterposerActive()) GTEST_SKIP() << "this is the run under the interposer";
  // The interposer library is expected in the lib folder next to the binary folder; the build
  // supplies the binary folder as ZENTUP_BIN_DIR.
  const std::string interposer = std::string(ZENTUP_BIN_DIR) + "/../lib/libzentup_hid_interposer.so";
  ASSERT_TRUE(std::filesystem::exists(interposer)) << interposer;
  const test::ChildTestRun child =
      test::runThisProgramWithPreload("UsbOemStart.*:UsbOemTransfer.*:UsbOemAlternative.*", interposer);
  ASSERT_TRUE(child.started);
  // The child's exit status is 0 only if every filtered test passed or skipped. On failure its
  // output is quoted so the failing test can be seen.
  EXPECT_EQ(child.exitStatus, 0) << test::quotedChildOutput(child.output);
}

// The one-byte reply that acknowledgeRecords gives to each record frame. The transfer tests treat
// it as the record being accepted.
const Bytes kAck{0x03};

class UsbOemUpdate : public test::UsbOemUpdateTest {
 protected:
  // Loads a payload of `count` records for a device that may or may not try the
  // alternative transfer; frames_ holds each record as one send writes it. The run found
  // the scanner's ServicePort (a port that does not exist).
  void load(int count, bool tryOemBulk) {
    // The updater is built on *device_. Destroying it first means it never outlives the device it
    // points to.
    updater_.reset();
    device_ = std::make_unique<UsbOemDevice>(0x4B00, tryOemBulk);
    // The associated ServicePort is a path that does not exist. Any alternative transfer therefore
    // fails to open the port, with "CreateFile error: 2".
    device_->usbIdentity()->portName = logs_.folder().file("no-such-port");
    updater_ = std::make_unique<DeviceUpdater>(*device_, propertyStore());
    // Each record has a different S-record length (4, 5, 6, … bytes of count), so each frame is
    // different. That lets a rule answer or silence just one chosen record.
    std::string text = test::oemFirstLine("7F90", test::sRecord(4) + "\r\n");
    for (int i = 1; i < count; ++i) text += test::oemLine(test::sRecord(4 + i) + "\r\n");
    ASSERT_TRUE(updater_->load(writePayload("update.DAT", text)));
    ASSERT_EQ(updater_->records().size(), static_cast<std::size_t>(count));
    frames_.clear();
    // frames_ must match byte for byte what the updater writes for each record, or the answer
    // rules never fire and the record recordings never compare equal.
    for (const Bytes& record : updater_->records()) frames_.push_back(test::recordFrame(*device_, record));
  }

  void answer(const Bytes& request, const Bytes& reply, int times = 0) {
    vscanner::Rule rule = vscanner::answerRule(request, reply);
    rule.times = times;
    scanner_->addRule(rule);
  }

  void acknowledgeRecords() {
    for (const Bytes& frame : frames_) answer(frame, kAck);
  }

  // The requests the flash interface received, in order.
  std::vector<Bytes> requests() const {
    std::vector<Bytes> all;
    const vscanner::Recording recording = scanner_->recording();
    if (const vscanner::LinkRecording* flash = recording.link(kFlashLink)) {
      for (const vscanner::RecordedRequest& request : flash->requests) all.push_back(request.bytes);
    }
    return all;
  }

  // The requests, once the hard reset that ends an update has arrived.
  std::vector<Bytes> requestsThroughReset() const {
    EXPECT_TRUE(test::awaitLastRequest(*scanner_, kFlashLink, usbOemHardResetCommand()));
    return requests();
  }

  // Maps send indices to frames, and repeats are allowed. For example, {0, 1, 1, 1} is record 1,
  // then record 2 followed by its three resends.
  std::vector<Bytes> framesSent(const std::vector<int>& sends) const {
    std::vector<Bytes> sent;
    for (const int index : sends) sent.push_back(frames_[static_cast<std::size_t>(index)]);
    return sent;
  }

  // Held as the Device base type; the tests reach the USB identity through usbIdentity().
  std::unique_ptr<Device> device_;
  std::unique_ptr<DeviceUpdater> updater_;
  std::vector<Bytes> frames_;
};

// Separate fixture names, so the launcher's filter "UsbOemStart.*:UsbOemTransfer.*" selects these
// tests.
class UsbOemStart : public UsbOemUpdate {};
class UsbOemTransfer : public UsbOemUpdate {};

// Takes the first list by value so that nested calls can build the expected request list without
// changing their arguments.
std::vector<Bytes> concat(std::vector<Bytes> first, const std::vector<Bytes>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST_F(UsbOemStart, NormalBeginWhenTheProfileDoesNotTryTheAlternative) {
  // With the alternative transfer not tried, the availability question is never sent. The flash
  // link sees only the begin, the three records and the hard reset.
  load(3, false);
  answer(usbOemBeginCommand(), {0x01});
  acknowledgeRecords();
  EXPECT_EQ(updater_->update().message(), "");
  EXPECT_EQ(requestsThroughReset(),
            concat(concat({usbOemBeginCommand()}, framesSent({0, 1, 2})), {usbOemHardResetCommand()}));
  EXPECT_TRUE(trafficTextsWith("PID suggests").empty());
}

TEST_F(UsbOemStart, ConfirmedAlternativeTransferGetsItsOwnBeginAndMode) {
  useTimeScale(test::kAvailabilityTimeScale);
  load(3, true);
  answer(usbOemAvailabilityQuestion(), {0x00, 0x00, 0x01});
  answer(usbOemAlternativeBeginCommand(), {0x01});
  // startUpdate runs only the start. Sending the availability question and then the alternative
  // begin puts the updater in ModeUsbOemAlternative.
  const UpdateStart start = startUpdate(*updater_);
  EXPECT_EQ(start.outcome.message(), "");
  EXPECT_EQ(start.mode, ModeUsbOemAlternative);
  EXPECT_EQ(requests(), (std::vector<Bytes>{usbOemAvailabilityQuestion(), usbOemAlternativeBeginCommand()}));
  EXPECT_TRUE(appearInOrder(trafficTexts(), {"[ info ] Opening Flash Endpoint ...",
                                             "[ info ] PID suggests alternate transfer is supported"}));
  // The alternative transfer follows: it goes to the scanner's ServicePort, missing here.
  const Outcome outcome = updater_->update();
  EXPECT_EQ(outcome.code(), 130);
  EXPECT_EQ(outcome.message(), "CreateFile error: 2");
  EXPECT_TRUE(appearInOrder(trafficTexts(), {"[ info ] Opening Flash Endpoint ...",
                                             "[ info ] PID suggests alternate transfer is supported",
                                             "[ info ] Opening Flash Endpoint ...",
                                             "[ info ] Failed to open ServicePort endpoint. Is there a "
                                             "different program currently connected to it?"}));
}

TEST_F(UsbOemStart, UnconfirmedAlternativeFallsBackToTheNormalBegin) {
  useTimeScale(test::kAvailabilityTimeScale);
  // Three answers that do not confirm the alternative transfer: a third byte other than 1, a
  // two-byte reply, and silence. The trace shows the reply's length, and 0 for silence.
  for (const std::optional<Bytes>& availability :
       {std::optional<Bytes>(Bytes{0x00, 0x00, 0x02}), std::optional<Bytes>(Bytes{0x00, 0x01}),
        std::optional<Bytes>()}) {
    SCOPED_TRACE(availability ? availability->size() : 0);
    test::LogFiles logs;
    scanner_->clearRules();
    load(2, true);
    if (availability) answer(usbOemAvailabilityQuestion(), *availability);
    answer(usbOemBeginCommand(), {0x01});
    // The scanner keeps recording across loop passes, because clearRules only drops the answers.
    // So only the requests after this count belong to this pass.
    const std::size_t before = requests().size();
    const UpdateStart start = startUpdate(*updater_);
    EXPECT_EQ(start.outcome.message(), "");
    EXPECT_EQ(start.mode, ModeRecords);
    const std::vector<Bytes> all = requests();
    EXPECT_EQ(std::vector<Bytes>(all.begin() + static_cast<long>(before), all.end()),
              (std::vector<Bytes>{usbOemAvailabilityQuestion(), usbOemBeginCommand()}));
    if (!availability) {
      std::vector<std::string> texts;
      for (const std::string& line : logs.trafficLines()) texts.push_back(test::withoutTimeStamp(line));
      EXPECT_TRUE(appearInOrder(texts, {"[ error! ] Unable to read response from device"}));
    }
  }
}

TEST_F(UsbOemStart, WithoutAnAssociatedServicePortTheAlternativeIsNotOffered) {
  load(2, true);
  // With no associated port name, the availability question is not asked at all: the begin is the
  // only request.
  device_->usbIdentity()->portName.clear();
  answer(usbOemAvailabilityQuestion(), {0x00, 0x00, 0x01});
  answer(usbOemBeginCommand(), {0x01});
  const UpdateStart start = startUpdate(*updater_);
  EXPECT_EQ(start.outcome.message(), "");
  EXPECT_EQ(start.mode, ModeRecords);
  EXPECT_EQ(requests(), std::vector<Bytes>{usbOemBeginCommand()});
  EXPECT_TRUE(appearInOrder(trafficTexts(), {"[ info ] Opening Flash Endpoint ...",
                                             "[ info ] No associated ServicePort found, alternate transfer not "
                                             "attempted"}));
  EXPECT_TRUE(trafficTextsWith("PID suggests").empty());
}

TEST_F(UsbOemStart, UnansweredBeginFailsTheStart) {
  for (const bool alternative : {false, true}) {
    SCOPED_TRACE(alternative);
    // The availability answer gets 400 ms; the unanswered begin then costs 5 s.
    if (alternative) useTimeScale(20);
    scanner_->clearRules();
    load(2, alternative);
    if (alternative) answer(usbOemAvailabilityQuestion(), {0x00, 0x00, 0x01});
    // In both passes the begin is left unanswered, so the start fails with code 128 before any
    // record is sent.
    const Outcome outcome = updater_->update();
    EXPECT_EQ(outcome.code(), 128);
    EXPECT_EQ(outcome.message(), "Failed to send USB-OEM begin update command");
  }
}

TEST_F(UsbOemStart, PassthroughAndScreenedProductsAreNotAsked) {
  struct SkipCase {
    std::string name;
    bool passthrough;
    std::string screened;  // "AlternateTransferUnsupportedPids" entries
    std::string screeningLine;
  };
  const std::vector<SkipCase> cases = {
      {"passthrough", true, "", ""},
      {"screened product", false, R"(["1000", "7F00-7FFF"])",
       "[ info ] PID suggests alternate transfer unsupported"},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogFiles logs;
    // The screened list holds a single product ID and a range. These entries are read from the
    // properties that useProperties sets before load.
    if (!c.screened.empty()) useProperties(R"("AlternateTransferUnsupportedPids": )" + c.screened);
    scanner_->clearRules();
    load(2, true);
    updater_->setPassthrough(c.passthrough);
    answer(usbOemBeginCommand(), {0x01});
    const std::size_t before = requests().size();
    const UpdateStart start = startUpdate(*updater_);
    EXPECT_EQ(start.outcome.message(), "");
    EXPECT_EQ(start.mode, ModeRecords);
    const std::vector<Bytes> all = requests();
    EXPECT_EQ(std::vector<Bytes>(all.begin() + static_cast<long>(before), all.end()),
              std::vector<Bytes>{usbOemBeginCommand()});
    std::vector<std::string> texts;
    for (const std::string& line : logs.trafficLines()) texts.push_back(test::withoutTimeStamp(line));
    // The screening line must appear exactly when the case names one. The passthrough case expects
    // no such line.
    const bool screenedLine = std::find(texts.begin(), texts.end(), c.screeningLine) != texts.end();
    EXPECT_EQ(screenedLine, !c.screeningLine.empty());
  }
}

struct OemAnswerCase {
  std::string name;
  std::optional<Bytes> answer;  // to record 2 of 3; nothing: silence
  std::vector<int> sends;
  std::vector<std::string> lines;
};

TEST_F(UsbOemTransfer, HandlesEveryAnswerToARecord) {
  // Builds the log lines for a record that is rejected three times. Each retry is logged with its
  // number, with an unreadable-response line before it when nothing came back. Then come the retry
  // count and the final code.
  const auto resends = [](const std::string& name, int code, bool unreadable) {
    std::vector<std::string> lines;
    for (int k = 1; k <= 3; ++k) {
      if (unreadable) lines.push_back("Unable to read response from device.");
      lines.push_back("Response was: " + name + ". Retry #" + std::to_string(k));
    }
    lines.push_back("Retries: 3 on record 2");
    lines.push_back("No ACK response: " + std::to_string(code) + " on record 2");
    return lines;
  };
  // BELL ends the transfer at once, without resending record 2. NAK, an unknown status, a zero
  // status and silence each resend record 2 three times, each with its own final code (21, 239,
  // 255, 239). Record 3 is never sent.
  const std::vector<OemAnswerCase> cases = {
      {"BELL", Bytes{0x40}, {0, 1}, {"Response (BELL). Failure at record 2"}},
      {"NAK", Bytes{0x80}, {0, 1, 1, 1}, resends("NAK", 21, false)},
      {"other status", Bytes{0x01}, {0, 1, 1, 1}, resends("Unknown", 239, false)},
      {"zero status", Bytes{0x00}, {0, 1, 1, 1}, resends("NO_RESPONSE", 255, false)},
      {"silence", std::nullopt, {0, 1, 1, 1}, resends("Unknown", 239, true)},
  };
  for (const OemAnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogFiles logs;
    scanner_->clearRules();
    load(3, false);
    answer(usbOemBeginCommand(), {0x01});
    if (c.answer) {
      answer(frames_[1], *c.answer);
    } else {
      scanner_->addRule(vscanner::silenceRule(frames_[1]));
    }
    acknowledgeRecords();
    const std::size_t before = requests().size();
    const Outcome outcome = updater_->update();
    // Whichever answer it was, a failed record gives code 122 with the same general message. The
    // details appear only in the traffic log.
    EXPECT_EQ(outcome.code(), 122);
    EXPECT_EQ(outcome.message(), "Failed to update the device. See logs for details.");
    const std::vector<Bytes> all = requestsThroughReset();
    EXPECT_EQ(std::vector<Bytes>(all.begin() + static_cast<long>(before), all.end()),
              concat(concat({usbOemBeginCommand()}, framesSent(c.sends)), {usbOemHardResetCommand()}));
    std::vector<std::string> texts;
    for (const std::string& line : logs.trafficLines()) texts.push_back(test::withoutTimeStamp(line));
    std::vector<std::string> expected = c.lines;
    // After the record failure, the device is reset, and the hard reset is the last request the
    // flash link sees.
    expected.insert(expected.end(), {"Resetting the device.", "Sending hard reset command."});
    EXPECT_TRUE(appearInOrder(texts, expected));
  }
}

TEST_F(UsbOemTransfer, RecordWrittenOnlyInPartEndsTheTransfer) {
  load(3, false);
  answer(usbOemBeginCommand(), {0x01});
  acknowledgeRecords();
  // The begin command (five bytes with the report ID) goes whole, a record does not.
  const test::ScopedEnvironment partial(vscanner::wire::kWriteLimitVariable, "12");
  const Outcome outcome = updater_->update();
  EXPECT_EQ(outcome.code(), 124);
  EXPECT_EQ(outcome.message(), "Unable to write data to device.");
  // The recording can lag behind the update's return, so the test waits for both requests before
  // comparing.
  scanner_->waitForRequests(2, 2s);
  const Bytes& first = frames_[0];
  EXPECT_EQ(requests(), (std::vector<Bytes>{usbOemBeginCommand(), Bytes(first.begin(), first.begin() + 11)}));
  // A write failure does not go on to the hard reset that other failures send.
  EXPECT_TRUE(trafficTextsWith("Sending hard reset command.").empty());
}

TEST_F(UsbOemTransfer, TerminalRecordIsSentAfterTheReaderStopsAndNotAwaited) {
  load(3, false);
  answer(usbOemBeginCommand(), {0x01});
  // Record 3 is the terminal record. Its refusal goes unnoticed, because its answer is never
  // awaited, so the update still succeeds.
  answer(frames_[2], {0x40});  // a refusal that nobody reads
  acknowledgeRecords();
  // The profiler log records each call's entry. The test uses it to check that the reader is
  // halted once and that no read happens after the halt.
  profiler().switchOn(true, summaryLog().path());
  const Outcome outcome = updater_->update();
  profiler().switchOff();
  EXPECT_EQ(outcome.message(), "");
  // The reader is halted once, and no answer is awaited after that.
  const std::vector<std::string> timings =
      test::linesOf(test::readFile(logs_.folder().file("performance.log")));
  const auto isHalt = [](const std::string& line) { return line.rfind("Enter DeviceStream::halt", 0) == 0; };
  ASSERT_EQ(std::count_if(timings.begin(), timings.end(), isHalt), 1);
  const auto halt = std::find_if(timings.begin(), timings.end(), isHalt);
  EXPECT_EQ(std::count_if(halt, timings.end(),
                          [](const std::string& line) {
                            return line.find("DeviceStream::BytesRead") != std::string::npos;
                          }),
            0);
  EXPECT_EQ(requestsThroughReset(),
            concat(concat({usbOemBeginCommand()}, framesSent({0, 1, 2})), {usbOemHardResetCommand()}));
  const std::vector<std::string> texts = trafficTexts();
  // After the last awaited answer nothing is read any more.
  std::size_t lastRead = 0;
  std::size_t terminalWrite = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].rfind("Read(", 0) == 0) lastRead = i;
    // The Wrote line that contains this byte pattern is taken as the terminal record's write.
    // Every Read line must come before it.
    if (texts[i].rfind("Wrote(", 0) == 0 && texts[i].find(" 00 00 02 00 ") != std::string::npos)
      terminalWrite = i;
  }
  EXPECT_LT(lastRead, terminalWrite);
  EXPECT_TRUE(appearInOrder(summaryLines(), {"Finished downloading all records."}));
}

TEST_F(UsbOemTransfer, SkippedTerminalRecordStillSucceeds) {
  // With TerminalUsbOemFailure set, the terminal record is not sent: only records 1 and 2 go out
  // before the hard reset. The update still succeeds and logs an informational line.
  useProperties("", R"("TerminalUsbOemFailure": true)");
  load(3, false);
  answer(usbOemBeginCommand(), {0x01});
  acknowledgeRecords();
  EXPECT_EQ(updater_->update().message(), "");
  EXPECT_EQ(requestsThroughReset(),
            concat(concat({usbOemBeginCommand()}, framesSent({0, 1})), {usbOemHardResetCommand()}));
  EXPECT_TRUE(appearInOrder(trafficTexts(), {"Informational only: Unable to process TerminalUsbOemRecord.",
                                             "Resetting the device."}));
  EXPECT_TRUE(appearInOrder(summaryLines(), {"Finished downloading all records."}));
}

}  // namespace
}  // namespace zentup
