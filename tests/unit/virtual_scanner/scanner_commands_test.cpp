// What the scanner makes of the program's requests on each link kind.

#include <gtest/gtest.h>

#include "ihs_test_scanner.h"
#include "vscanner/link_frames.h"
#include "vscanner/scanner_commands.h"

namespace zentup::vscanner {
namespace {

using test::affixes;
using test::hex;
using test::text;

// Table-driven test of how commandOf classifies one raw request, given a link kind and serial
// affix settings, and what it returns in each field of the ScannerCommand. ihs, plain and carrying
// build the expected commands: plain fills dataSet and deviceIndex with Information and 0, so
// non-IHS results are compared against those defaults, and carrying adds data and damaged on top
// of plain. commandCases builds the table, and the parameterised suite runs one test per case,
// named after the case.
ScannerCommand ihs(IhsDataSet dataSet, int index, Bytes body = {}) {
  return ScannerCommand{CommandKind::Ihs, dataSet, index, std::move(body)};
}
ScannerCommand plain(CommandKind kind, Bytes body = {}) { return ScannerCommand{kind, IhsDataSet::Information, 0, std::move(body)}; }
// body holds the request text the scanner echoes, and data holds the payload it extracts; the two
// differ in ScUpdateRecord, where body is "p0S0" and data is "S0".
ScannerCommand carrying(CommandKind kind, Bytes data, Bytes body = {}, bool damaged = false) {
  ScannerCommand command = plain(kind, std::move(body));
  command.data = std::move(data);
  command.damaged = damaged;
  return command;
}
// Lets service-port cases give only the packet content, which is wrapped with the program's
// request lead, as SpBlock and SpInstall do.
Bytes packet(const Bytes& content) { return servicePortPacket(kServicePortRequestLead, content); }

// One row of the table: the request is read on a link of type kind with the given settings, and
// expected lists every field the test compares.
struct CommandCase {
  std::string name;
  LinkKind kind;
  SerialSettings settings;
  Bytes request;
  ScannerCommand expected;
};

std::vector<CommandCase> commandCases() {
  // cr frames end in 0D. checked frames end in 03 and, as the block-check cases show, carry one
  // further check byte, so ScWithBlockCheck is one byte longer than ScInformation.
  const SerialSettings cr = affixes(0x02, 0x0D);
  const SerialSettings checked = affixes(0x02, 0x03, true);
  // USB reset and enable requests are two command bytes padded with nine zeros, which makes 11
  // bytes each, e.g. 00 40 followed by nine 00.
  const Bytes zeros9(9, 0);
  Bytes usbReset = hex("00 40");
  usbReset.insert(usbReset.end(), zeros9.begin(), zeros9.end());
  Bytes usbEnable = hex("11 00");
  usbEnable.insert(usbEnable.end(), zeros9.begin(), zeros9.end());
  const Bytes scRecord = singleCableFrame(0x02, text("3p0S30\r"), 0x03, true);
  // Flipping the lowest bit of the final check byte spoils the block check of an otherwise valid
  // record. ScWrongBlockCheck falls to Other, but this damaged record must stay a Record with
  // damaged set.
  Bytes scDamaged = scRecord;
  scDamaged.back() ^= 0x01;
  // Cases are grouped by link kind because one request can mean different things per link. The
  // text "i" is Information on RS-232 but Other on the service port, and changing only the last
  // byte turns SpVersion into SpBadChecksum's Other.
  return {
      {"RawInformation", LinkKind::Rs232, {}, text("i"), ihs(IhsDataSet::Information, 0)},
      {"RawStatistics", LinkKind::UsbCom, {}, text("s"), ihs(IhsDataSet::Statistics, 0)},
      {"RawAttachedHealth", LinkKind::Rs232, {}, hex("50 02 68 32"), ihs(IhsDataSet::Health, 2)},
      {"RawAttachedIndexZero", LinkKind::Rs232, {}, hex("50 02 68 30"), plain(CommandKind::Other)},
      {"RawReset", LinkKind::Rs232, {}, text("R"), plain(CommandKind::Reset)},
      {"RawEnable", LinkKind::UsbCom, {}, text("E"), plain(CommandKind::Enable)},
      {"RawUnknown", LinkKind::Rs232, {}, text("x"), plain(CommandKind::Other)},
      {"ScInformation", LinkKind::SingleCable, cr, hex("02 33 70 3C 0D"), ihs(IhsDataSet::Information, 0, text("p<"))},
      {"ScHealth", LinkKind::SingleCableCom, cr, hex("02 33 70 3D 0D"), ihs(IhsDataSet::Health, 0, text("p="))},
      {"ScAttachedStatistics", LinkKind::SingleCable, cr, hex("02 33 70 40 30 32 73 31 0D"),
       ihs(IhsDataSet::Statistics, 1, text("p@02s1"))},
      {"ScWithBlockCheck", LinkKind::SingleCable, checked, hex("02 33 70 3C 03 7C"),
       ihs(IhsDataSet::Information, 0, text("p<"))},
      {"ScWrongBlockCheck", LinkKind::SingleCable, checked, hex("02 33 70 3C 03 7D"), plain(CommandKind::Other)},
      {"ScWrongSuffix", LinkKind::SingleCable, cr, hex("02 33 70 3C 03"), plain(CommandKind::Other)},
      {"ScReset", LinkKind::SingleCableCom, cr, hex("02 33 32 31 0D"), plain(CommandKind::Reset, text("21"))},
      {"ScEnable", LinkKind::SingleCable, cr, hex("02 33 32 33 0D"), plain(CommandKind::Enable, text("23"))},
      {"ScUpdateRecord", LinkKind::SingleCable, cr, hex("02 33 70 30 53 30 0D"),
       carrying(CommandKind::Record, text("S0"), text("p0S0"))},
      {"ScRecordWithBlockCheck", LinkKind::SingleCable, checked, scRecord,
       carrying(CommandKind::Record, text("S30\r"), text("p0S30\r"))},
      {"ScRecordWithWrongBlockCheck", LinkKind::SingleCableCom, checked, scDamaged,
       carrying(CommandKind::Record, text("S30\r"), text("p0S30\r"), true)},
      {"UsbInformation", LinkKind::UsbOem, {}, test::programRequest(LinkKind::UsbOem, 0, 0),
       ihs(IhsDataSet::Information, 0)},
      {"UsbAttachedStatistics", LinkKind::UsbOem, {}, hex("30 00 77 33 03 00 00 00 00 00 00"),
       ihs(IhsDataSet::Statistics, 3)},
      {"UsbReset", LinkKind::UsbOem, {}, usbReset, plain(CommandKind::Reset)},
      {"UsbEnable", LinkKind::UsbOem, {}, usbEnable, plain(CommandKind::Enable)},
      {"UsbUnknownDataSet", LinkKind::UsbOem, {}, hex("30 00 04 00 00"), plain(CommandKind::Other)},
      {"SpVersion", LinkKind::ServicePort, {}, hex("81 00 00 00 03 01 1B 60"), plain(CommandKind::Version)},
      {"SpInformation", LinkKind::ServicePort, {}, hex("81 00 00 00 03 01 1C 5F"), ihs(IhsDataSet::Information, 0)},
      {"SpReset", LinkKind::ServicePort, {}, hex("81 00 00 00 03 00 1A 62"), plain(CommandKind::Reset)},
      {"SpBadChecksum", LinkKind::ServicePort, {}, hex("81 00 00 00 03 01 1B 61"), plain(CommandKind::Other)},
      {"SpEnable", LinkKind::ServicePort, {}, text("E"), plain(CommandKind::Enable)},
      {"SpRawInformation", LinkKind::ServicePort, {}, text("i"), plain(CommandKind::Other)},
      {"RawRecord", LinkKind::Rs232, {}, text("S30500\r"), carrying(CommandKind::Record, text("S30500\r"))},
      {"UsbRecord", LinkKind::UsbOem, {}, hex("00 00 02 00 0A 00 00 00 53 30"),
       carrying(CommandKind::Record, hex("0A 00 00 00 53 30"))},
      {"UsbBegin", LinkKind::UsbOem, {}, hex("00 00 01 00"), plain(CommandKind::UpdateBegin)},
      {"UsbAvailabilityQuestion", LinkKind::UsbOem, {}, hex("00 00 22 00"), plain(CommandKind::AlternativeQuestion)},
      {"UsbAlternativeBegin", LinkKind::UsbOem, {}, hex("00 00 03 00 02"), plain(CommandKind::AlternativeBegin)},
      {"UsbAlternativeComplete", LinkKind::UsbOem, {}, hex("00 00 04 00"), plain(CommandKind::AlternativeComplete)},
      {"UsbHardReset", LinkKind::UsbOem, {}, hex("00 00 00 40 00 00 00 00"), plain(CommandKind::HardReset)},
      {"UsbUnknownUpdateCommand", LinkKind::UsbOem, {}, hex("00 00 09 00"), plain(CommandKind::Other)},
      {"SpBlock", LinkKind::ServicePort, {}, packet(hex("06 10 01 53 30 81")),
       carrying(CommandKind::Block, hex("53 30 81"))},
      {"SpInstall", LinkKind::ServicePort, {}, packet(hex("06 10 01")), plain(CommandKind::Install)},
      {"SpBulkEnd", LinkKind::ServicePort, {}, packet(hex("06 00 02")), plain(CommandKind::BulkEnd)},
      {"SpLine", LinkKind::ServicePort, {}, packet(hex("06 00 00 53 30 0D")), carrying(CommandKind::Line, text("S0\r"))},
      {"SpPackageStart", LinkKind::ServicePort, {}, hex("81 00 00 00 05 06 10 00 00 64"), plain(CommandKind::PackageStart)},
      {"SpStatusQuery", LinkKind::ServicePort, {}, packet(hex("06 10 02")), plain(CommandKind::StatusQuery)},
  };
}

// Empty fixture needed by TEST_P to bind the CommandCase parameter.
class ScannerCommands : public testing::TestWithParam<CommandCase> {};

// Compares the fields one by one, so a failure names the field that differs rather than the whole
// command.
TEST_P(ScannerCommands, AreRecognised) {
  const CommandCase& test = GetParam();
  const ScannerCommand command = commandOf(test.kind, test.settings, test.request);
  EXPECT_EQ(command.kind, test.expected.kind);
  EXPECT_EQ(command.dataSet, test.expected.dataSet);
  EXPECT_EQ(command.deviceIndex, test.expected.deviceIndex);
  EXPECT_EQ(command.body, test.expected.body);
  EXPECT_EQ(command.data, test.expected.data);
  EXPECT_EQ(command.damaged, test.expected.damaged);
}

// Each test is named after its case, and googletest requires those names to be unique and made
// only of letters, digits and underscores, so new rows must follow that.
INSTANTIATE_TEST_SUITE_P(PerLink, ScannerCommands, testing::ValuesIn(commandCases()),
                         [](const testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zentup::vscanner
