// The described scanner over a real pseudo-terminal pair: the test writes the program's
// request bytes and reads the answers as the program's port would.

#include <gtest/gtest.h>

#include "ihs_test_scanner.h"
#include "pty_client.h"
#include "vscanner/ihs_answers.h"
#include "vscanner/scanner_responder.h"
#include "vscanner/virtual_scanner.h"

namespace zentup::vscanner {
namespace {

using namespace std::chrono_literals;
using test::hex;
using test::programRequest;
using test::PtyClient;
using test::text;

// Upper bound for each wait on the port; a working scanner answers far sooner, so the limit only
// shows when a test fails.
constexpr auto kPatience = 2000ms;

// One link kind, the reset request the program sends on it, and the exact bytes the scanner must
// send back; each constant below feeds the parameterised suites.
struct PtyCase {
  LinkKind kind;
  Bytes reset;
  Bytes resetAnswer;
};

// Lets gtest print a case by its link name rather than by the raw bytes of its reset and answer.
void PrintTo(const PtyCase& test, std::ostream* out) { *out << linkKindName(test.kind); }

// Test names may hold only letters, digits and underscores, so dashes and slashes in the link name
// are erased.
std::string caseName(const testing::TestParamInfo<PtyCase>& info) {
  std::string name = linkKindName(info.param.kind);
  std::erase_if(name, [](char c) { return c == '-' || c == '/'; });
  return name;
}

class DescribedScannerOverPty : public testing::TestWithParam<PtyCase> {
 protected:
  // Each test gets a fresh scanner with serial affixes 0x02 and 0x0D, driven by the small
  // described scanner. start() returns an empty string on success, and any other text is the
  // failure shown by the assertion.
  void SetUp() override {
    ScannerConfig config;
    config.kind = GetParam().kind;
    config.serial = test::affixes(0x02, 0x0D);
    scanner_ = std::make_unique<VirtualScanner>(config);
    behaviour_ = test::smallScanner();
    scanner_->setResponder(makeScannerResponder(behaviour_, config));
    ASSERT_EQ(scanner_->start(), "");
  }

  // The answer the scanner gives to `request`, as built without a link.
  Bytes expectedFor(const Bytes& request) {
    // Built from the same behaviour, kind and serial settings as the running scanner, so any
    // difference comes from the pseudo-terminal. Only the first piece is compared, and value()
    // requires the request to be answered.
    ScannerResponder direct(behaviour_, GetParam().kind, scanner_->config().serial);
    return direct.answer(LinkRequest{"", GetParam().kind, request}).value().front().bytes;
  }

  // Owns the device and its pseudo-terminal for the length of one test.
  std::unique_ptr<VirtualScanner> scanner_;
  // Kept so expectedFor can build a responder with the same behaviour the scanner was given.
  ScannerBehaviour behaviour_;
};

// Asks the scanner itself (data set 0, device 0) for its Information. The answer is compared as
// hex so a failure shows readable bytes, and it is read with the expected length so nothing extra
// is consumed.
TEST_P(DescribedScannerOverPty, AnswersInformationAndTheReset) {
  PtyClient port(scanner_->devicePath());
  ASSERT_TRUE(port.isOpen());
  const Bytes information = programRequest(GetParam().kind, 0, 0);
  const Bytes answer = expectedFor(information);
  ASSERT_TRUE(port.write(information));
  EXPECT_EQ(hexFromBytes(port.read(answer.size(), kPatience)), hexFromBytes(answer));

  ASSERT_TRUE(port.write(GetParam().reset));
  EXPECT_EQ(port.read(GetParam().resetAnswer.size(), kPatience), GetParam().resetAnswer);
  // A one-byte read that stays empty for 100 ms shows that nothing trails the reset's
  // acknowledgement.
  EXPECT_TRUE(port.read(1, 100ms).empty());
}

// The ServicePort scanner is asked for its Information only.
class AttachedDevicesOverPty : public DescribedScannerOverPty {};

// Asks attached device 1 for data set 1. Besides matching the direct answer byte for byte, the
// text must contain "T29", the T field with value 29 that the responder test also reads for device
// 1's Health.
TEST_P(AttachedDevicesOverPty, AnswerTheirHealth) {
  PtyClient port(scanner_->devicePath());
  const Bytes request = programRequest(GetParam().kind, 1, 1);
  const Bytes answer = expectedFor(request);
  ASSERT_TRUE(port.write(request));
  const Bytes received = port.read(answer.size(), kPatience);
  EXPECT_EQ(received, answer);
  const std::string asText(received.begin(), received.end());
  EXPECT_NE(asText.find("T29"), std::string::npos);
}

// The two plain serial links reset with the letter "R". The single-cable links send their reset
// framed by the 0x02 and 0x0D affixes set in SetUp. ServicePort sends an eight-byte packet and
// gets back a single byte.
const PtyCase kRs232{LinkKind::Rs232, text("R"), hex("06 04")};
const PtyCase kUsbCom{LinkKind::UsbCom, text("R"), hex("06 04")};
const PtyCase kSingleCable{LinkKind::SingleCable, hex("02 33 32 31 0D"), hex("02 33 30 06 32 31 0D")};
const PtyCase kSingleCableCom{LinkKind::SingleCableCom, hex("02 33 32 31 0D"), hex("02 33 30 06 32 31 0D")};
const PtyCase kServicePort{LinkKind::ServicePort, hex("81 00 00 00 03 00 1A 62"), hex("06")};

// ServicePort is left out of the second suite because that scanner is asked only for its
// Information.
INSTANTIATE_TEST_SUITE_P(PerLink, DescribedScannerOverPty,
                         testing::Values(kRs232, kUsbCom, kSingleCable, kSingleCableCom, kServicePort), caseName);
INSTANTIATE_TEST_SUITE_P(PerLink, AttachedDevicesOverPty,
                         testing::Values(kRs232, kUsbCom, kSingleCable, kSingleCableCom), caseName);

// With synCount 1, the version query and the reset are each first answered by a single 0x16 and
// answered properly only when repeated. The Information query between them is answered at once.
TEST(DescribedServicePortOverPty, IsBusyOnceThenTellsItsVersionInformationAndResets) {
  ScannerConfig config;
  config.kind = LinkKind::ServicePort;
  ScannerBehaviour behaviour = test::smallScanner();
  behaviour.synCount = 1;
  behaviour.servicePortBufferSize = 131072;
  VirtualScanner scanner(config);
  scanner.setResponder(makeScannerResponder(behaviour, config));
  ASSERT_EQ(scanner.start(), "");
  PtyClient port(scanner.devicePath());

  const Bytes version = hex("81 00 00 00 03 01 1B 60");
  ASSERT_TRUE(port.write(version));
  EXPECT_EQ(port.read(1, kPatience), hex("16"));
  ASSERT_TRUE(port.write(version));
  // The version reply is 63 bytes led by 0x82. Bytes 56 to 59 carry the buffer size most
  // significant byte first: 131072 = 0x00020000, so 00 02 00 00.
  const Bytes reply = port.read(63, kPatience);
  ASSERT_EQ(reply.size(), 63u);
  EXPECT_EQ(reply[0], 0x82);
  EXPECT_EQ(Bytes(reply.begin() + 56, reply.begin() + 60), hex("00 02 00 00"));

  ASSERT_TRUE(port.write(hex("81 00 00 00 03 01 1C 5F")));
  // Built from the same fields the responder uses for device 0, so the link must deliver the reply
  // unchanged.
  const Bytes information = servicePortInformationReply(fieldsOf(behaviour, IhsDataSet::Information, 0));
  EXPECT_EQ(port.read(information.size(), kPatience), information);

  const Bytes reset = hex("81 00 00 00 03 00 1A 62");
  ASSERT_TRUE(port.write(reset));
  EXPECT_EQ(port.read(1, kPatience), hex("16"));
  ASSERT_TRUE(port.write(reset));
  EXPECT_EQ(port.read(1, kPatience), hex("06"));
  ASSERT_TRUE(port.write(text("E")));
  EXPECT_EQ(port.read(1, kPatience), hex("06"));
}

// Silence covers only the query. "i" gets nothing within 300 ms, while "E" is still acknowledged
// with 06 04. The recording keeps both requests on one link and marks only the second as answered.
TEST(DescribedScannerOverPty, ASilentScannerLeavesTheQueryUnansweredButAcknowledgesTheEnableCommand) {
  ScannerConfig config;
  config.kind = LinkKind::Rs232;
  ScannerBehaviour behaviour = test::smallScanner();
  behaviour.silent = true;
  VirtualScanner scanner(config);
  scanner.setResponder(makeScannerResponder(behaviour, config));
  ASSERT_EQ(scanner.start(), "");
  PtyClient port(scanner.devicePath());
  ASSERT_TRUE(port.write(text("i")));
  EXPECT_TRUE(port.read(1, 300ms).empty());
  ASSERT_TRUE(port.write(text("E")));
  EXPECT_EQ(port.read(2, kPatience), hex("06 04"));
  // Waiting until both requests are recorded before taking the recording keeps the checks from
  // reading it before the scanner has logged "E".
  ASSERT_TRUE(scanner.waitForRequests(2, kPatience));
  const Recording recording = scanner.recording();
  ASSERT_EQ(recording.links.size(), 1u);
  EXPECT_FALSE(recording.links[0].requests[0].answered);
  EXPECT_TRUE(recording.links[0].requests[1].answered);
}

}  // namespace
}  // namespace zentup::vscanner
