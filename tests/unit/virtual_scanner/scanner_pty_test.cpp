// The virtual scanner over a real pseudo-terminal pair: the test plays the program's side.

#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

#include "pty_client.h"
#include "vscanner/hex_text.h"
#include "vscanner/link_frames.h"
#include "vscanner/virtual_scanner.h"

namespace zentup::vscanner {
namespace {

using namespace std::chrono_literals;
using test::PtyClient;

// Upper bound for each wait on the port; answers normally arrive far sooner.
constexpr auto kPatience = 2000ms;

// value() throws on malformed hex, so a mistyped constant fails the test instead of becoming an
// empty request.
Bytes hex(const std::string& text) { return bytesFromHex(text).value(); }
Bytes text(const std::string& value) { return bytesOfText(value); }
// Takes the first part by value and appends the second, so two packets can go out in one write.
Bytes joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Settings default to SerialSettings{} unless a test passes its own.
ScannerConfig serialScanner(LinkKind kind, SerialSettings settings = {}) {
  ScannerConfig config;
  config.kind = kind;
  config.serial = settings;
  return config;
}

class StartedScanner {
 public:
  // Starts the scanner in the constructor. EXPECT is used because gtest's fatal ASSERT macros can
  // only be used in functions returning void, which rules out a constructor.
  explicit StartedScanner(const ScannerConfig& config) : scanner(config) { EXPECT_EQ(scanner.start(), ""); }
  // Takes a fresh snapshot on every call and returns the record for this scanner's device path.
  // The reference points into snapshot_, so it is valid only until the next call. When no link was
  // seen yet, a shared empty record is returned.
  const LinkRecording& link() {
    snapshot_ = scanner.recording();
    static const LinkRecording none;
    const LinkRecording* found = snapshot_.link(scanner.devicePath());
    return found ? *found : none;
  }
  VirtualScanner scanner;

 private:
  // The copy of the recording that link() hands out references into.
  Recording snapshot_;
};

// The answer has two pieces: "INFO" at once, then 0x04 after 100 ms. Both reach the port as one
// five-byte read, the recording holds two sent entries, and the second is stamped at least 100 ms
// after the request.
TEST(ScannerOverPty, AnswersInPiecesAfterTheirDelays) {
  StartedScanner started(serialScanner(LinkKind::Rs232));
  Rule information = answerRule(text("i"), {});
  information.answer = {{text("INFO"), 0ms}, {hex("04"), 100ms}};
  started.scanner.addRule(information);

  PtyClient port(started.scanner.devicePath());
  ASSERT_TRUE(port.isOpen());
  ASSERT_TRUE(port.write(text("i")));
  EXPECT_EQ(port.read(5, kPatience), text("INFO\x04"));

  const LinkRecording& link = started.link();
  ASSERT_EQ(link.requests.size(), 1u);
  EXPECT_TRUE(link.requests[0].answered);
  ASSERT_EQ(link.sent.size(), 2u);
  EXPECT_EQ(link.sent[1].bytes, hex("04"));
  EXPECT_GE(link.sent[1].at - link.requests[0].at, 100ms);
}

// Three writes: "R" is matched by a silence rule, 50 02 68 31 by no rule, and the record by the
// "S3" prefix rule, which answers 0x06. Offsets count received bytes: "R" is one byte, so the
// second request starts at 1 and the third at 1 + 4 = 5.
TEST(ScannerOverPty, RecordsEveryRequestAndStaysSilentWithoutAnswer) {
  StartedScanner started(serialScanner(LinkKind::UsbCom));
  started.scanner.addRule(silenceRule(text("R")));
  started.scanner.addRule(answerPrefixRule(text("S3"), {0x06}));

  PtyClient port(started.scanner.devicePath());
  const Bytes record = text("S30900000000AABBCCDD\r");
  ASSERT_TRUE(port.write(text("R")));
  ASSERT_TRUE(port.write(hex("50 02 68 31")));
  ASSERT_TRUE(port.write(record));
  EXPECT_EQ(port.read(1, kPatience), hex("06"));
  ASSERT_TRUE(started.scanner.waitForRequests(3, kPatience));
  // After all three requests are recorded, an empty 200 ms read shows that neither the silenced
  // nor the unmatched request produced bytes.
  EXPECT_TRUE(port.read(1, 200ms).empty());

  const LinkRecording& link = started.link();
  ASSERT_EQ(link.requests.size(), 3u);
  EXPECT_EQ(link.requests[0].bytes, text("R"));
  EXPECT_FALSE(link.requests[0].answered);
  EXPECT_EQ(link.requests[1].bytes, hex("50 02 68 31"));
  EXPECT_EQ(link.requests[1].offset, 1u);
  EXPECT_FALSE(link.requests[1].answered);
  EXPECT_EQ(link.requests[2].offset, 5u);
  EXPECT_TRUE(link.requests[2].answered);
  EXPECT_EQ(link.received.size(), 5u + record.size());
}

// Three open-and-close conversations must each be answered. Then "h" is written and the port is
// closed before its 150 ms answer goes out. The test checks that the scanner sends that answer and
// still serves a fresh opening.
TEST(ScannerOverPty, KeepsServingWhenTheProgramClosesAndReopensThePort) {
  StartedScanner started(serialScanner(LinkKind::Rs232));
  Rule slow = answerRule(text("h"), {});
  slow.answer = {{text("late"), 150ms}};
  started.scanner.addRule(slow);
  started.scanner.addRule(answerRule(text("i"), text("info\x04")));

  for (int conversation = 0; conversation < 3; ++conversation) {
    PtyClient port(started.scanner.devicePath());
    ASSERT_TRUE(port.write(text("i")));
    EXPECT_EQ(port.read(5, kPatience), text("info\x04")) << "conversation " << conversation;
  }
  {
    PtyClient port(started.scanner.devicePath());
    ASSERT_TRUE(port.write(text("h")));  // closed before the answer goes out
  }
  const auto lateAnswerSent = [](const Recording& seen) {
    // Three "info" answers plus the late one make four sent entries on the single link.
    return !seen.links.empty() && seen.links[0].sent.size() == 4;
  };
  ASSERT_TRUE(started.scanner.waitUntil(lateAnswerSent, kPatience));
  // The late answer may still be in the terminal's buffers; the next conversation works all the same.
  PtyClient port(started.scanner.devicePath());
  ASSERT_TRUE(port.write(text("i")));
  // Reads until the expected tail arrives, because the stale "late" bytes may come first on the
  // same terminal.
  const Bytes received = port.readUntilEndsWith(text("info\x04"), kPatience);
  EXPECT_TRUE(received == text("info\x04") || received == text("lateinfo\x04")) << hexFromBytes(received);
}

// With blockCheck on, the frame is written two bytes at a time with pauses. The scanner must still
// join the pieces into exactly one request and answer it once.
TEST(ScannerOverPty, SingleCableFrameSplitAcrossWritesIsOneRequest) {
  SerialSettings settings;
  settings.blockCheck = true;
  StartedScanner started(serialScanner(LinkKind::SingleCableCom, settings));
  const Bytes request = singleCableFrame(0x02, hex("33 70 3C"), 0x03, true);
  const Bytes answer = singleCableFrame(0x02, text("30InfoText"), 0x03, true);
  started.scanner.addRule(answerRule(request, answer));

  PtyClient port(started.scanner.devicePath());
  // When the frame has an odd length, the last piece is a single byte, and std::min keeps that
  // slice inside the frame.
  for (std::size_t start = 0; start < request.size(); start += 2) {
    ASSERT_TRUE(port.write(Bytes(request.begin() + start, request.begin() + std::min(start + 2, request.size()))));
    std::this_thread::sleep_for(20ms);  // lets each piece arrive as a read of its own
  }
  EXPECT_EQ(port.read(answer.size(), kPatience), answer);
  const LinkRecording& link = started.link();
  ASSERT_EQ(link.requests.size(), 1u);
  EXPECT_EQ(link.requests[0].bytes, request);
  EXPECT_EQ(link.received, request);
}

// Two packets in one write each get their own answer, in request order. The exact rule takes the
// version packet. The prefix rule matches the nine-byte start of the second packet, so its
// trailing 0x64 does not prevent the match.
TEST(ScannerOverPty, ServicePortAnswersPacketsWithReplyPacketsOrSingleBytes) {
  StartedScanner started(serialScanner(LinkKind::ServicePort));
  const Bytes reply = servicePortPacket(kServicePortReplyLead, text("VERSION"));
  started.scanner.addRule(answerRule(hex("81 00 00 00 03 01 1B 60"), reply));
  started.scanner.addRule(answerPrefixRule(hex("81 00 00 00 05 06 10 00 00"), {kAck}));

  PtyClient port(started.scanner.devicePath());
  ASSERT_TRUE(port.write(joined(hex("81 00 00 00 03 01 1B 60"), hex("81 00 00 00 05 06 10 00 00 64"))));
  Bytes expected = reply;
  expected.push_back(kAck);
  EXPECT_EQ(port.read(expected.size(), kPatience), expected);
}

// The scanner expects 9600 baud. A request from a port opened at 19200 is recorded, flagged
// lineMismatch, and left unanswered. After reopening at the right speed, the same request is
// answered.
TEST(ScannerOverPty, IgnoresRequestsAtTheWrongLineSpeed) {
  SerialSettings settings;
  settings.baudRate = 9600;
  StartedScanner started(serialScanner(LinkKind::Rs232, settings));
  started.scanner.addRule(answerRule(text("i"), text("info\x04")));
  {
    PtyClient port(started.scanner.devicePath(), B19200);
    ASSERT_TRUE(port.write(text("i")));
    // Waiting until the request is recorded ensures the empty read that follows means "ignored",
    // not "not yet arrived".
    ASSERT_TRUE(started.scanner.waitForRequests(1, kPatience));  // taken while the speed is wrong
    EXPECT_TRUE(port.read(1, 300ms).empty());
  }
  PtyClient port(started.scanner.devicePath(), B9600);
  ASSERT_TRUE(port.write(text("i")));
  EXPECT_EQ(port.read(5, kPatience), text("info\x04"));
  const LinkRecording& link = started.link();
  ASSERT_EQ(link.requests.size(), 2u);
  EXPECT_TRUE(link.requests[0].lineMismatch);
  EXPECT_FALSE(link.requests[0].answered);
  EXPECT_FALSE(link.requests[1].lineMismatch);
}

// A piece that vanishes unplugs the scanner: the pieces before it go out, then the program's
// port hangs up, the device node is gone, and nothing after it is sent.
TEST(ScannerOverPty, AVanishingPieceHangsUpTheProgramsPort) {
  // The answer is 0x06 at once, then a piece that vanishes after 50 ms, then "never".
  StartedScanner started(serialScanner(LinkKind::UsbCom));
  Rule last = answerRule(text("i"), {});
  last.answer = {{hex("06"), 0ms}, vanishing(50ms), {text("never"), 0ms}};
  started.scanner.addRule(last);
  const std::string path = started.scanner.devicePath();
  PtyClient port(path);
  ASSERT_TRUE(port.write(text("i")));
  EXPECT_EQ(port.read(1, kPatience), hex("06"));
  EXPECT_TRUE(port.waitForHangUp(120s));
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the device node is gone";
  EXPECT_FALSE(port.write(text("i"))) << "a write to a port that hung up fails";
  const LinkRecording& link = started.link();
  ASSERT_EQ(link.requests.size(), 1u);
  EXPECT_TRUE(link.requests[0].answered);
  // Only the 0x06 counts as sent: neither the vanishing piece nor "never" adds an entry.
  ASSERT_EQ(link.sent.size(), 1u);
  EXPECT_EQ(link.sent[0].bytes, hex("06"));
}

// Answers every request at once with its own bytes, so a test can tell a responder answer from a
// rule answer.
class EchoResponder : public Responder {
 public:
  std::optional<Answer> answer(const LinkRequest& request) override {
    return Answer{{request.bytes, 0ms}};
  }
};

// The responder is set before the rule, yet "i" is answered by the rule. "x", which no rule takes,
// is echoed by the responder.
TEST(ScannerOverPty, ResponderAnswersWhatNoRuleTakes) {
  StartedScanner started(serialScanner(LinkKind::Rs232));
  started.scanner.setResponder(std::make_shared<EchoResponder>());
  started.scanner.addRule(answerRule(text("i"), text("rule")));
  PtyClient port(started.scanner.devicePath());
  ASSERT_TRUE(port.write(text("i")));
  EXPECT_EQ(port.read(4, kPatience), text("rule"));
  ASSERT_TRUE(port.write(text("x")));
  EXPECT_EQ(port.read(1, kPatience), text("x"));
}

// An answer due in 10 s is pending when stop() is called. stop() must return within 5 s, and
// nothing may be sent.
TEST(ScannerOverPty, StopsAtOnceWithAnswersStillWaiting) {
  StartedScanner started(serialScanner(LinkKind::Rs232));
  Rule slow = answerRule(text("i"), {});
  slow.answer = {{text("never"), 10s}};
  started.scanner.addRule(slow);
  PtyClient port(started.scanner.devicePath());
  ASSERT_TRUE(port.write(text("i")));
  ASSERT_TRUE(started.scanner.waitForRequests(1, kPatience));
  const auto before = std::chrono::steady_clock::now();
  started.scanner.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);  // long before the answer is due
  EXPECT_TRUE(started.link().sent.empty());
}

}  // namespace
}  // namespace zentup::vscanner
