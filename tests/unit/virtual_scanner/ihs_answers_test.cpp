// The scanner's answers per link kind, byte for byte.

#include <gtest/gtest.h>

#include <numeric>

#include "ihs_test_scanner.h"
#include "vscanner/ihs_answers.h"
#include "vscanner/link_frames.h"

namespace zentup::vscanner {
namespace {

using test::affixes;
using test::hex;
using test::joined;
using test::text;

// Adds every byte modulo 256, since the cast wraps each partial sum; a reply with a correct
// checksum totals 0, for example 0x82 + 0x7E = 0x100, which wraps to 0.
std::uint8_t sumOf(const Bytes& bytes) {
  return std::accumulate(bytes.begin(), bytes.end(), std::uint8_t{0},
                         [](std::uint8_t sum, std::uint8_t byte) { return static_cast<std::uint8_t>(sum + byte); });
}

TEST(ScannerFields, InformationStartsWithTheIdentityAndTheAttachedCount) {
  const ScannerBehaviour scanner = test::smallScanner();
  using Fields = std::vector<std::string>;
  // Device 0's Information is M, R, A and S joined to the model, firmware revision, application ID
  // and serial number, then h with the number of attached devices, then the described Information
  // fields; "HQ73" becomes "MHQ73".
  EXPECT_EQ(fieldsOf(scanner, IhsDataSet::Information, 0), (Fields{"MHQ73", "R4712", "AAR1", "SSN7", "h1", "D2023"}));
  EXPECT_EQ(fieldsOf(scanner, IhsDataSet::Statistics, 0), (Fields{"G5", "!Stat!Scans!12"}));
  // Index 1 is the attached device, which is described without an application ID or serial number;
  // its answer has no A or S field and no h count.
  EXPECT_EQ(fieldsOf(scanner, IhsDataSet::Information, 1), (Fields{"M77", "R0101"}));
  EXPECT_EQ(fieldsOf(scanner, IhsDataSet::Health, 1), Fields{"T29"});
  EXPECT_TRUE(fieldsOf(scanner, IhsDataSet::Information, 2).empty());
  EXPECT_FALSE(hasDevice(scanner, 2));

  // The copy leaves the shared scanner untouched; with nothing attached, the count field reads h0.
  ScannerBehaviour alone = scanner;
  alone.attached.clear();
  EXPECT_EQ(fieldsOf(alone, IhsDataSet::Information, 0)[4], "h0");
}

// The name becomes the test's suffix, built comes from the code under test, and expected is
// written out by hand.
struct AnswerCase {
  std::string name;
  Bytes built;
  Bytes expected;
};

std::vector<AnswerCase> answerCases() {
  const std::vector<std::string> two{"MHQ73", "R4712"};
  const SerialSettings carriageReturn = affixes(0x02, 0x0D);
  // Raw serial framing puts each field between 02 and 03 and ends the whole answer with 04; an
  // empty field list gives only the 04.
  const Bytes serialTwo = joined({hex("02"), text("MHQ73"), hex("03 02"), text("R4712"), hex("03 04")});
  // Single cable puts the settings' prefix and 33 30 in front and the suffix at the end; device 0
  // has each field between 01 and 04, while an attached device embeds the raw serial framing
  // whole. With the block check set, the expected bytes still carry no check byte. The ServicePort
  // reply's 0C counts the 12 bytes after its five-byte header, and FC brings the total to 768,
  // which is 3 × 256.
  return {
      {"RawSerial", rawSerialAnswer(two), serialTwo},
      {"RawSerialNoFields", rawSerialAnswer({}), hex("04")},
      {"SingleCableItself", singleCableAnswer(two, carriageReturn, 0),
       joined({hex("02 33 30 01"), text("MHQ73"), hex("04 01"), text("R4712"), hex("04 0D")})},
      {"SingleCableAttached", singleCableAnswer(two, carriageReturn, 1), joined({hex("02 33 30"), serialTwo, hex("0D")})},
      {"SingleCableOtherAffixes", singleCableAnswer({"T3"}, affixes(0x53, 0x0A, true), 0),
       joined({hex("53 33 30 01"), text("T3"), hex("04 0A")})},
      {"UsbOemItself", usbOemAnswer(two, 0), joined({hex("01"), serialTwo})},
      {"UsbOemAttached", usbOemAnswer(two, 3), joined({text("w3"), hex("01"), serialTwo})},
      {"ServicePortInformation", servicePortInformationReply({"MHQ73"}),
       hex("82 00 00 00 0C 01 1C 02 4D 48 51 37 33 03 04 00 FC")},
      {"AckRawSerial", acknowledgement(LinkKind::Rs232, {}, {}, 0, false), hex("06 04")},
      {"SynUsbCom", acknowledgement(LinkKind::UsbCom, {}, {}, 0, true), hex("16 04")},
      {"AckSingleCable", acknowledgement(LinkKind::SingleCable, carriageReturn, text("21"), 0, false),
       hex("02 33 30 06 32 31 0D")},
      {"SynSingleCableCom", acknowledgement(LinkKind::SingleCableCom, carriageReturn, text("21"), 0, true),
       hex("02 33 30 16 32 31 0D")},
      {"AckServicePort", acknowledgement(LinkKind::ServicePort, {}, {}, 0, false), hex("06")},
      {"SynServicePort", acknowledgement(LinkKind::ServicePort, {}, {}, 0, true), hex("16")},
  };
}

class ScannerAnswers : public testing::TestWithParam<AnswerCase> {};

TEST_P(ScannerAnswers, AreExactly) { EXPECT_EQ(hexFromBytes(GetParam().built), hexFromBytes(GetParam().expected)); }

// Each case takes its name field as its test name, which gtest requires to be unique and made only
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(PerLink, ScannerAnswers, testing::ValuesIn(answerCases()),
                         [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST(UsbOemReports, SplitALongAnswerOverReportsWhoseLastHeaderEndsInZero) {
  // 130 bytes make two full reports of 59 and a last report of 12 (0x0C).
  Bytes answer(130);
  std::iota(answer.begin(), answer.end(), std::uint8_t{1});
  const Bytes reports = usbOemReports(answer, 0x30);
  ASSERT_EQ(reports.size(), 3 * kHidReportSize);
  auto report = [&](std::size_t index) {
    return Bytes(reports.begin() + static_cast<std::ptrdiff_t>(index * kHidReportSize),
                 reports.begin() + static_cast<std::ptrdiff_t>((index + 1) * kHidReportSize));
  };
  auto header = [&](std::size_t index) {
    const Bytes whole = report(index);
    return Bytes(whole.begin(), whole.begin() + 5);
  };
  // Each header is the given report ID (30), the report's 1-based number, the count of reports
  // (3), the payload length (3B, 59) and how many reports still follow, with 0 marking the last;
  // payload fills indices 5 to 63, then zero padding.
  EXPECT_EQ(header(0), hex("30 01 03 3B 02"));
  EXPECT_EQ(header(1), hex("30 02 03 3B 01"));
  EXPECT_EQ(header(2), hex("30 03 03 0C 00"));
  EXPECT_EQ(report(0)[5], 1);
  EXPECT_EQ(report(0)[63], 59);
  EXPECT_EQ(report(1)[5], 60);
  EXPECT_EQ(report(2)[5], 119);
  EXPECT_EQ(report(2)[16], 130);
  EXPECT_EQ(report(2)[17], 0);
  EXPECT_EQ(report(2)[63], 0);
}

TEST(UsbOemReports, AShortAnswerIsOneReport) {
  const Bytes reports = usbOemReports(hex("06"), 0x00);
  // One byte gives the header 00 01 01 01 00, then 06, then zeros up to the full report size.
  Bytes expected = hex("00 01 01 01 00 06");
  expected.resize(kHidReportSize, 0);
  EXPECT_EQ(reports, expected);
  EXPECT_EQ(acknowledgement(LinkKind::UsbOem, {}, {}, 0x00, false), expected);
}

TEST(ServicePortVersion, CarriesTheBufferSizeAtBytes56To59AndAValidChecksum) {
  DeviceFields device;
  device.modelNumber = "PS5500210345";
  device.firmwareRevision = "2115";
  device.applicationId = "PS55APP-0212-A-VERY-LONG-IDENTIFIER";
  const Bytes reply = servicePortVersionReply(device, 0x00020010);
  ASSERT_EQ(reply.size(), 63u);
  // The 63 bytes are five header bytes plus 0x3A (58) after them.
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 7), hex("82 00 00 00 3A 01 1B"));
  EXPECT_EQ(Bytes(reply.begin() + 56, reply.begin() + 60), hex("00 02 00 10"));
  EXPECT_EQ(sumOf(reply), 0);
  EXPECT_EQ(std::string(reply.begin() + 7, reply.begin() + 19), "PS5500210345");
  EXPECT_EQ(reply[19], 0);
  EXPECT_EQ(std::string(reply.begin() + 27, reply.begin() + 31), "2115");
  // The application ID is cut to the 20 bytes from 31 to 50.
  EXPECT_EQ(std::string(reply.begin() + 31, reply.begin() + 51), "PS55APP-0212-A-VERY-");
}

TEST(ServicePortInformation, ChecksumIsNeverAFieldDelimiter) {
  int refilled = 0;
  for (int value = 0; value < 1000; ++value) {
    const Bytes reply = servicePortInformationReply({"M" + std::to_string(value), "R" + std::string(value % 7, 'Z')});
    ASSERT_EQ(sumOf(reply), 0) << value;
    EXPECT_NE(reply.back(), 0x02) << value;
    EXPECT_NE(reply.back(), 0x03) << value;
    EXPECT_EQ(reply[reply.size() - 3], kEndOfAnswer) << value;
    // The byte before the checksum is a filler; a filler other than 00 changes the checksum that
    // zeroes the total, which keeps the checksum off 02 and 03. This counts the replies where that
    // happened.
    if (reply[reply.size() - 2] != 0x00) ++refilled;
  }
  EXPECT_GT(refilled, 0);  // some values needed the other filler
}

}  // namespace
}  // namespace zentup::vscanner
