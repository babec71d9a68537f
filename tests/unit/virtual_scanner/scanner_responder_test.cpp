// The described scanner behind the rules: every answer read back the way the program reads
// it and parsed with the program's own field parser and the shipped parser table.

#include <gtest/gtest.h>

#include "devices/device.h"
#include "ihs/frame_parser.h"
#include "ihs_test_scanner.h"
#include "vscanner/ihs_answers.h"
#include "vscanner/scanner_responder.h"
#include "vscanner/scanner_state.h"

namespace zentup::vscanner {
namespace {

using namespace std::chrono_literals;
using test::hex;
using test::programRequest;
using test::text;

// The 0x02 and 0x0D affixes given to every responder here; they apply to whichever link kinds use
// serial affixes.
const SerialSettings kCarriageReturnAffixes = test::affixes(0x02, 0x0D);

// Maps each link kind to the program's device kind so fieldDelimitersFor picks the delimiters the
// program uses. The final return is reached only for a value outside the listed enumerators.
DeviceKind deviceKindOf(LinkKind kind) {
  switch (kind) {
    case LinkKind::Rs232: return KindSerial;
    case LinkKind::UsbCom: return KindUsbCom;
    case LinkKind::SingleCable: return KindSingleCable;
    case LinkKind::UsbOem: return KindUsbOem;
    case LinkKind::SingleCableCom: return KindSingleCableCom;
    case LinkKind::ServicePort: return KindServicePort;
  }
  return KindSerial;
}

// What the program keeps of an answer before it parses it.
Bytes keptByProgram(LinkKind kind, const Bytes& answer, int deviceIndex) {
  switch (kind) {
    case LinkKind::SingleCable:
    case LinkKind::SingleCableCom:
      // Drops the first three bytes and the last. For example, 02 33 30 06 32 31 0D keeps 06 32
      // 31. An answer of five bytes or fewer keeps nothing.
      return answer.size() <= 5 ? Bytes{} : Bytes(answer.begin() + 3, answer.end() - 1);
    case LinkKind::UsbOem: {
      Bytes kept;
      // Each whole HID report contributes the bytes after its header, and a trailing partial
      // report is ignored. A report whose byte 4 is zero is the last one read, matching the report
      // layout checked in LongUsbAnswersTakeSeveralReports.
      for (std::size_t start = 0; start + kHidReportSize <= answer.size(); start += kHidReportSize) {
        kept.insert(kept.end(), answer.begin() + static_cast<std::ptrdiff_t>(start + kUsbReportHeaderSize),
                    answer.begin() + static_cast<std::ptrdiff_t>(start + kHidReportSize));
        if (answer[start + 4] == 0) break;
      }
      // For attached devices the first two kept bytes are dropped as well. With fewer than two,
      // nothing is removed.
      if (deviceIndex > 0 && kept.size() >= 2) kept.erase(kept.begin(), kept.begin() + 2);
      return kept;
    }
    case LinkKind::ServicePort:
      // The five-byte packet header is removed. A short answer such as a lone 0x06 is kept whole.
      return answer.size() > 5 ? Bytes(answer.begin() + 5, answer.end()) : answer;
    default:
      return answer;
  }
}

// Returns only the first piece. No answer and an empty answer both give empty bytes, which then
// reach the parser as an empty response.
Bytes answerBytes(Responder& responder, LinkKind kind, const Bytes& request) {
  const std::optional<Answer> answer = responder.answer(LinkRequest{"link", kind, request});
  if (!answer || answer->empty()) return {};
  return answer->front().bytes;
}

// parseResponse's error text, empty on success, together with the fields it stored for the data
// set.
struct Parsed {
  std::string error;
  FieldMap fields;
};

// Runs the program's whole path. It builds the described scanner's answer to the program's
// request, strips it as the program would, then parses it with the shipped parser table and the
// delimiters for this device kind and index. The table load uses EXPECT, so a missing file is
// reported while parsing still runs.
Parsed parsedByProgram(LinkKind kind, int dataSet, int index, const ScannerBehaviour& scanner,
                       const SerialSettings& settings) {
  ScannerResponder responder(scanner, kind, settings);
  const Bytes answer = answerBytes(responder, kind, programRequest(kind, dataSet, index));
  QueryData data;
  EXPECT_EQ(loadParserTables(std::string(ZENTUP_SOURCE_DIR) + "/configuration/prf_parser.json", data.parserTables), "");
  Parsed parsed;
  parsed.error = parseResponse(data, dataSet, keptByProgram(kind, answer, index), fieldDelimitersFor(deviceKindOf(kind), index));
  // Results are indexed by data set number, so the fields come from the slot parseResponse filled.
  parsed.fields = data.results[static_cast<std::size_t>(dataSet)];
  return parsed;
}

// The raw values of a key, in arrival order.
std::vector<std::string> valuesOf(const FieldMap& fields, const std::string& key) {
  // A key that is absent gives an empty list, which differs from any expected Values.
  std::vector<std::string> values;
  if (const auto found = fields.find(key); found != fields.end()) {
    for (const IHSField& field : found->second) values.push_back(field.rawValue);
  }
  return values;
}

using Values = std::vector<std::string>;

// All six link kinds. ServicePort is left out of the every-data-set suite below.
const LinkKind kAllKinds[] = {LinkKind::Rs232,       LinkKind::UsbCom, LinkKind::SingleCable,
                              LinkKind::SingleCableCom, LinkKind::UsbOem, LinkKind::ServicePort};

class ProgramReadsTheScanner : public testing::TestWithParam<LinkKind> {};

// Device 0's Information must yield exactly six keys with one value each; the size check rules out
// any extra field.
TEST_P(ProgramReadsTheScanner, InformationOfTheScannerItself) {
  const Parsed parsed = parsedByProgram(GetParam(), Information, 0, test::smallScanner(), kCarriageReturnAffixes);
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(valuesOf(parsed.fields, "M"), Values{"HQ73"});
  EXPECT_EQ(valuesOf(parsed.fields, "R"), Values{"4712"});
  EXPECT_EQ(valuesOf(parsed.fields, "A"), Values{"AR1"});
  EXPECT_EQ(valuesOf(parsed.fields, "S"), Values{"SN7"});
  EXPECT_EQ(valuesOf(parsed.fields, "h"), Values{"1"});
  EXPECT_EQ(valuesOf(parsed.fields, "D"), Values{"2023"});
  EXPECT_EQ(parsed.fields.size(), 6u);
}

// The ServicePort scanner is asked for its Information only.
class ProgramReadsEveryDataSet : public testing::TestWithParam<LinkKind> {};

// Covers Health and Statistics of the scanner and the Information and Health of attached device 1.
// The Stat value carries the sub-identifier "Scans", and the attached device reports no "h" field.
TEST_P(ProgramReadsEveryDataSet, HealthStatisticsAndAttachedDevices) {
  const LinkKind kind = GetParam();
  const ScannerBehaviour scanner = test::smallScanner();
  const Parsed health = parsedByProgram(kind, Health, 0, scanner, kCarriageReturnAffixes);
  ASSERT_EQ(health.error, "");
  EXPECT_EQ(valuesOf(health.fields, "T"), Values{"34"});

  const Parsed statistics = parsedByProgram(kind, Statistics, 0, scanner, kCarriageReturnAffixes);
  ASSERT_EQ(statistics.error, "");
  EXPECT_EQ(valuesOf(statistics.fields, "G"), Values{"5"});
  ASSERT_EQ(valuesOf(statistics.fields, "Stat"), Values{"12"});
  EXPECT_EQ(statistics.fields.at("Stat")[0].subIdentifier, "Scans");

  const Parsed attached = parsedByProgram(kind, Information, 1, scanner, kCarriageReturnAffixes);
  ASSERT_EQ(attached.error, "");
  EXPECT_EQ(valuesOf(attached.fields, "M"), Values{"77"});
  EXPECT_EQ(valuesOf(attached.fields, "R"), Values{"0101"});
  EXPECT_EQ(attached.fields.count("h"), 0u);
  const Parsed attachedHealth = parsedByProgram(kind, Health, 1, scanner, kCarriageReturnAffixes);
  ASSERT_EQ(attachedHealth.error, "");
  EXPECT_EQ(valuesOf(attachedHealth.fields, "T"), Values{"29"});
}

// Eight extra information lines make the answer longer than one USB report. All eight still arrive
// under key "V", with "VB07-board-revision-text" read back as raw value "07-board-revision-text",
// and the "D" field after them survives.
TEST_P(ProgramReadsTheScanner, AnInformationLongerThanOneUsbReport) {
  ScannerBehaviour scanner = test::smallScanner();
  for (int i = 0; i < 8; ++i) scanner.device.information.push_back("VB0" + std::to_string(i) + "-board-revision-text");
  const Parsed parsed = parsedByProgram(GetParam(), Information, 0, scanner, kCarriageReturnAffixes);
  ASSERT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.fields.count("V"), 1u);
  EXPECT_EQ(parsed.fields.at("V").size(), 8u);
  EXPECT_EQ(parsed.fields.at("V")[7].rawValue, "07-board-revision-text");
  EXPECT_EQ(valuesOf(parsed.fields, "D"), Values{"2023"});
}

// Same cleanup as the pseudo-terminal suite: dashes and slashes are erased so gtest accepts the
// name.
std::string kindName(const testing::TestParamInfo<LinkKind>& info) {
  std::string name = linkKindName(info.param);
  std::erase_if(name, [](char c) { return c == '-' || c == '/'; });
  return name;
}

INSTANTIATE_TEST_SUITE_P(PerLink, ProgramReadsTheScanner, testing::ValuesIn(kAllKinds), kindName);
INSTANTIATE_TEST_SUITE_P(PerLink, ProgramReadsEveryDataSet,
                         testing::Values(LinkKind::Rs232, LinkKind::UsbCom, LinkKind::SingleCable,
                                         LinkKind::SingleCableCom, LinkKind::UsbOem),
                         kindName);

// The same long Information takes five HID reports. Byte 4 is nonzero in the first four and zero
// in the fifth, which is how keptByProgram knows where to stop.
TEST(ScannerResponder, LongUsbAnswersTakeSeveralReports) {
  ScannerBehaviour scanner = test::smallScanner();
  for (int i = 0; i < 8; ++i) scanner.device.information.push_back("VB0" + std::to_string(i) + "-board-revision-text");
  ScannerResponder responder(scanner, LinkKind::UsbOem, {});
  const Bytes answer = answerBytes(responder, LinkKind::UsbOem, programRequest(LinkKind::UsbOem, Information, 0));
  ASSERT_EQ(answer.size(), 5 * kHidReportSize);
  for (std::size_t report = 0; report < 4; ++report) EXPECT_NE(answer[kHidReportSize * report + 4], 0) << report;
  EXPECT_EQ(answer[kHidReportSize * 4 + 4], 0);
}

// With synCount 2, the sequence is: version gets 16, reset gets 16, version gets 16, and only the
// next version gets the 63-byte reply. After that, reset gets 16 once and then 06, and "E" gets
// 06. Buffer size 4096 = 0x1000 appears as 00 00 10 00 in bytes 56 to 59.
TEST(ScannerResponder, AnswersSynAsOftenAsToldThenAnswersTheVersionQueryAndTheReset) {
  ScannerBehaviour scanner = test::smallScanner();
  scanner.synCount = 2;
  scanner.servicePortBufferSize = 4096;
  ScannerResponder responder(scanner, LinkKind::ServicePort, {});
  const Bytes version = hex("81 00 00 00 03 01 1B 60");
  const Bytes reset = hex("81 00 00 00 03 00 1A 62");
  EXPECT_EQ(answerBytes(responder, LinkKind::ServicePort, version), hex("16"));
  EXPECT_EQ(answerBytes(responder, LinkKind::ServicePort, reset), hex("16"));
  EXPECT_EQ(answerBytes(responder, LinkKind::ServicePort, version), hex("16"));
  const Bytes reply = answerBytes(responder, LinkKind::ServicePort, version);
  ASSERT_EQ(reply.size(), 63u);
  EXPECT_EQ(Bytes(reply.begin() + 56, reply.begin() + 60), hex("00 00 10 00"));
  EXPECT_EQ(answerBytes(responder, LinkKind::ServicePort, reset), hex("16"));
  EXPECT_EQ(answerBytes(responder, LinkKind::ServicePort, reset), hex("06"));
  EXPECT_EQ(answerBytes(responder, LinkKind::ServicePort, text("E")), hex("06"));
}

TEST(ScannerResponder, ResetAndEnableAreAcknowledgedOnEveryLink) {
  struct Case {
    LinkKind kind;
    Bytes reset;
    Bytes enable;
    Bytes resetAnswer;
  };
  Bytes usbReset = hex("00 40 00 00 00 00 00 00 00 00 00");
  Bytes usbAck = hex("00 01 01 01 00 06");
  // The USB acknowledgement fills a whole HID report, padded with zeros.
  usbAck.resize(kHidReportSize, 0);
  const Case cases[] = {
      {LinkKind::Rs232, text("R"), text("E"), hex("06 04")},
      {LinkKind::SingleCableCom, hex("02 33 32 31 0D"), hex("02 33 32 33 0D"), hex("02 33 30 06 32 31 0D")},
      {LinkKind::UsbOem, usbReset, hex("11 00 00 00 00 00 00 00 00 00 00"), usbAck},
      {LinkKind::ServicePort, hex("81 00 00 00 03 00 1A 62"), text("E"), hex("06")},
  };
  // Every case uses a silent scanner, so the reset answer and a non-empty enable answer show that
  // silence does not reach these commands.
  for (const Case& test : cases) {
    ScannerBehaviour scanner = test::smallScanner();
    scanner.silent = true;  // silence concerns the queries only
    ScannerResponder responder(scanner, test.kind, kCarriageReturnAffixes);
    EXPECT_EQ(answerBytes(responder, test.kind, test.reset), test.resetAnswer) << linkKindName(test.kind);
    EXPECT_FALSE(answerBytes(responder, test.kind, test.enable).empty()) << linkKindName(test.kind);
  }
}

// A silent scanner returns no answer at all (nullopt) for the Information request on every link
// kind, including the raw ServicePort version packet. A talking scanner likewise returns none for
// device 2, which it does not describe, and for the unknown request "x".
TEST(ScannerResponder, ASilentScannerAndUnknownDevicesAndRequestsGetNoAnswer) {
  ScannerBehaviour silent = test::smallScanner();
  silent.silent = true;
  for (LinkKind kind : kAllKinds) {
    ScannerResponder responder(silent, kind, kCarriageReturnAffixes);
    EXPECT_FALSE(responder.answer(LinkRequest{"link", kind, programRequest(kind, Information, 0)})) << linkKindName(kind);
  }
  ScannerResponder quiet(silent, LinkKind::ServicePort, {});
  EXPECT_FALSE(quiet.answer(LinkRequest{"link", LinkKind::ServicePort, hex("81 00 00 00 03 01 1B 60")}));

  ScannerResponder talking(test::smallScanner(), LinkKind::Rs232, {});
  EXPECT_FALSE(talking.answer(LinkRequest{"link", LinkKind::Rs232, programRequest(LinkKind::Rs232, Health, 2)}));
  EXPECT_FALSE(talking.answer(LinkRequest{"link", LinkKind::Rs232, text("x")}));
}

// Through ScannerState, the "h" rule's bytes win over the responder. The responder's answer to "i"
// carries the 250 ms answerDelay on its piece and equals the raw serial Information built from the
// same fields.
TEST(ScannerResponder, AnswersAfterTheDelayAndRulesStillComeFirst) {
  ScannerBehaviour scanner = test::smallScanner();
  scanner.answerDelay = 250ms;
  ScannerState state;
  state.setResponder(std::make_shared<ScannerResponder>(scanner, LinkKind::Rs232, SerialSettings{}));
  state.addRule(answerRule(text("h"), hex("02 54 39 39 03 04")));

  const Answer health = state.answerRequest(LinkRequest{"link", LinkKind::Rs232, text("h")}, 0, true);
  ASSERT_EQ(health.size(), 1u);
  EXPECT_EQ(health[0].bytes, hex("02 54 39 39 03 04"));
  const Answer information = state.answerRequest(LinkRequest{"link", LinkKind::Rs232, text("i")}, 1, true);
  ASSERT_EQ(information.size(), 1u);
  EXPECT_EQ(information[0].delay, 250ms);
  EXPECT_EQ(information[0].bytes, rawSerialAnswer(fieldsOf(scanner, IhsDataSet::Information, 0)));
}

}  // namespace
}  // namespace zentup::vscanner
