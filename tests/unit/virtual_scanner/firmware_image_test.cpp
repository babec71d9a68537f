// What the scanner makes of records and images, and the shipped sample payloads measured by
// the program's own rules.

#include <gtest/gtest.h>

#include "app/payload_checks.h"
#include "update_payloads.h"
#include "vscanner/description.h"

namespace zentup::vscanner {
namespace {

using test::corrupted;
using test::samplePayload;

// One line handed to checkSRecord and the verdict it must return; name labels the generated test.
struct RecordCase {
  std::string name;
  std::string text;
  RecordCheck check;
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const RecordCase& test, std::ostream* out) { *out << test.name; }

class RecordChecking : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordChecking, JudgesTheRecord) { EXPECT_EQ(checkSRecord(GetParam().text), GetParam().check); }

// An S3 record with count 0x0D, which is 13 bytes: four address bytes, eight data bytes and one
// checksum byte, so 26 hex digits follow the count.
const std::string kGood = "S30D0002000048656C6C6F21212199";

// Shape faults (no digit after S, non-hex digits, an odd number of digits) must give NotARecord
// rather than a count or checksum verdict. CountTooLarge claims 0x0E = 14 bytes where 13 follow.
// OneByteMissing keeps the count 0x0D but leaves only 12 bytes after it.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordChecking,
    testing::Values(RecordCase{"Good", kGood, RecordCheck::Valid},
                    RecordCase{"GoodWithCarriageReturnAndLineFeed", kGood + "\r\n", RecordCheck::Valid},
                    RecordCase{"LowerCaseDigits", "S30d0002000048656c6c6f21212199", RecordCheck::Valid},
                    RecordCase{"CountTooLarge", "S30E0002000048656C6C6F21212199", RecordCheck::BadCount},
                    RecordCase{"OneByteMissing", "S30D0002000048656C6C6F212199", RecordCheck::BadCount},
                    RecordCase{"DataChanged", corrupted(kGood), RecordCheck::BadChecksum},
                    RecordCase{"ChecksumChanged", "S30D0002000048656C6C6F2121219A", RecordCheck::BadChecksum},
                    RecordCase{"NoDigitAfterS", "SWID=0F55", RecordCheck::NotARecord},
                    RecordCase{"NoHexadecimal", "S30D00020000XX656C6C6F21212199", RecordCheck::NotARecord},
                    RecordCase{"OddLength", "S30D0002000048656C6C6F2121219", RecordCheck::NotARecord}),
    [](const testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

// The count 0x0B = 11 covers a two-byte address, eight data bytes and the checksum. The bytes from
// count to data sum to 506, and 506 mod 256 = 0xFA, whose ones' complement is the trailing 05.
TEST(SRecords, MadeRecordsCarryTheirData) {
  const Bytes data{0x04, 0x1D, 0x73, 'R', 'E', 'V', '=', '1'};
  const std::string record = makeSRecord('0', 0, data);
  EXPECT_EQ(record, "S00B0000041D735245563D3105");
  EXPECT_EQ(sRecordData(record), data);
  // An S7 record with no data: count 05 covers four address bytes and the checksum. 05 + 00 + 02 +
  // 00 + 00 = 07, and the complement of 07 is F8.
  EXPECT_EQ(makeSRecord('7', 0x00020000, {}), "S70500020000F8");
  // A damaged record yields no data at all rather than partial bytes.
  EXPECT_FALSE(sRecordData(corrupted(record)).has_value());
}

// Each value ends at the first blank or control character, which is why APID=X1 stops at the line
// feed; the leading control bytes before REV do not prevent a match.
TEST(FirmwareIdentityMarkers, ValuesEndAtABlankOrAControlCharacter) {
  EXPECT_EQ(identityFromText("\x04\x1D REV=4713 APID=HQ73APP-0413"), (FirmwareIdentity{"4713", "HQ73APP-0413", ""}));
  EXPECT_EQ(identityFromText("APID=X1\nREV=12"), (FirmwareIdentity{"12", "X1", ""}));
  EXPECT_TRUE(identityFromText("no markers").empty());
  // Non-empty fields of the first identity win, and its empty ones are filled from the second:
  // {"9","","C1"} merged with {"1","A","C"} gives {"9","A","C1"}.
  EXPECT_EQ(mergedIdentity(FirmwareIdentity{"9", "", "C1"}, FirmwareIdentity{"1", "A", "C"}),
            (FirmwareIdentity{"9", "A", "C1"}));
}

TEST(FirmwareImages, AnImageIsSoundOnlyWithATerminationRecordAndNoDamage) {
  std::vector<std::string> lines = test::imageLines("REV=0042", 5);
  EXPECT_TRUE(checkSRecordImage(textOf(test::joinedLines(lines, "\r\n"))).sound);
  EXPECT_EQ(checkSRecordImage(textOf(test::joinedLines(lines, "\r\n"))).identity.firmwareRevision, "0042");

  std::vector<std::string> unterminated(lines.begin(), lines.end() - 1);
  EXPECT_EQ(checkSRecordImage(textOf(test::joinedLines(unterminated, "\r\n"))).problem,
            "no termination record at the end");
  lines[3] = corrupted(lines[3]);
  EXPECT_EQ(checkSRecordImage(textOf(test::joinedLines(lines, "\r\n"))).problem, "line 4: wrong checksum");
}

TEST(FirmwareImages, DatImagesCarryAPrefixAndAHeaderPerLine) {
  const std::vector<std::string> lines = test::imageLines("REV=0043", 3);
  const ImageCheck check = checkDatImage(textOf(test::datImage("7A73", lines)));
  EXPECT_TRUE(check.sound) << check.problem;
  EXPECT_EQ(check.records, lines.size());
  EXPECT_EQ(check.identity.firmwareRevision, "0043");

  Bytes shortHeader = test::datImage("7A73", lines);
  // Lowering byte 8 of the built image makes the first line's header claim a count that no longer
  // fits the line.
  shortHeader[8] -= 1;
  EXPECT_EQ(checkDatImage(textOf(shortHeader)).problem, "line 1: the header's count does not fit");
  // The same DAT bytes are not a sound plain S-record image.
  EXPECT_FALSE(checkSRecordImage(textOf(test::datImage("7A73", lines))).sound);
}

// The shipped scanners with the sample payload of each, and what the payload carries.
struct SampleCase {
  std::string payload;
  std::string scanner;
  // Empty when the payload carries none.
  std::string softwareId;  // as the program reads it
  std::string applicationId;  // as the program reads it (asks for a passthrough update)
  // The identity the payload's markers must yield, in the same field order as FirmwareIdentity
  // above.
  FirmwareIdentity installs;
};

void PrintTo(const SampleCase& test, std::ostream* out) { *out << test.payload; }

class SamplePayloads : public testing::TestWithParam<SampleCase> {};

// Chooses the checker by extension; anything not ending in .DAT is checked as plain S-records.
ImageCheck checkSample(const std::string& name, const Bytes& content) {
  if (name.ends_with(".DAT")) return checkDatImage(textOf(content));
  return checkSRecordImage(textOf(content));
}

// Reads the scanner's current revision from its shipped description and requires
// compareFirmwareRevisions of the payload's revision against it to return 3. SWU packages are only
// searched for identity markers; S37 and DAT images must also pass their image check with at least
// 300 records.
TEST_P(SamplePayloads, AreSoundAndCarryTheProgramsSoftwareIdAndAHigherRevision) {
  const SampleCase& sample = GetParam();
  const std::string path = samplePayload(sample.payload);
  EXPECT_EQ(payloadSoftwareId(path), sample.softwareId);
  EXPECT_EQ(payloadApplicationId(path), sample.applicationId);

  ScannerDescription description;
  ASSERT_EQ(readDescriptionFile(std::string(ZENTUP_SOURCE_DIR) + "/tools/virtual-scanner/scanners/" + sample.scanner,
                                description),
            "");
  const std::string before = description.scanner->device.firmwareRevision;
  EXPECT_EQ(compareFirmwareRevisions(sample.installs.firmwareRevision, before), 3) << before;

  const Bytes content = test::fileBytes(path);
  if (sample.payload.ends_with(".SWU")) {
    EXPECT_EQ(identityFromText(textOf(content)), sample.installs);
    return;
  }
  const ImageCheck check = checkSample(sample.payload, content);
  EXPECT_TRUE(check.sound) << check.problem;
  EXPECT_GE(check.records, 300u);
  EXPECT_EQ(check.identity, sample.installs);
}

INSTANTIATE_TEST_SUITE_P(
    Shipped, SamplePayloads,
    testing::Values(
        SampleCase{"handheld-7300q-lt.S37", "handheld-7300q-lt.json", "1D73", "1D73", {"4713", "HQ73APP-0413", ""}},
        SampleCase{"handheld-7300q-lt.DAT", "handheld-7300q-lt.json", "1D73", "1D73", {"4713", "HQ73APP-0413", ""}},
        SampleCase{"handheld-7300q-lt-alternative.DAT", "handheld-7300q-lt.json", "", "", {"4714", "HQ73APP-0414", ""}},
        SampleCase{"fixed-flatbed-90i.S37", "fixed-flatbed-90i.json", "0D51", "0D51", {"3307", "FB90APP-0332", ""}},
        SampleCase{"serviceport-portside-55-sp.S37", "serviceport-portside-55-sp.json", "0F55", "",
                   {"2116", "PS55APP-0213", ""}},
        SampleCase{"serviceport-portside-55-sp.SWU", "serviceport-portside-55-sp.json", "", "",
                   {"2117", "PS55APP-0214", ""}}),
    [](const testing::TestParamInfo<SampleCase>& info) {
      // gtest accepts only letters, digits and underscores in test names, so dashes and dots are
      // dropped: handheld-7300q-lt.S37 becomes handheld7300qltS37.
      std::string name = info.param.payload;
      std::erase_if(name, [](char c) { return c == '-' || c == '.'; });
      return name;
    });

// The device's product ID is set before the match is asked for; programRecords must then yield
// exactly 403 records from the DAT sample.
TEST(SamplePayloads, TheUsbOemPayloadNamesTheHandheldsProduct) {
  UsbOemDevice device(0x4B00, true);
  device.usbIdentity()->productId = 0x7A73;
  EXPECT_TRUE(payloadMatchesDevicePid(device, samplePayload("handheld-7300q-lt.DAT")));
  EXPECT_EQ(test::programRecords(samplePayload("handheld-7300q-lt.DAT"), device).size(), 403u);
}

}  // namespace
}  // namespace zentup::vscanner
