/*
 * Tests the checks made on a payload file and a device before an update. These are which payload
 * types each device kind accepts, and whether a device's model number fits the selector, with the
 * message written to standard error and both logs on a mismatch. It also covers reading the SWID
 * and APID identifiers from S-record and DAT payloads, lines being read only up to the longest
 * record of their format, comparing firmware revisions with their result codes, and matching a
 * USB-OEM payload's first four characters against the device's product id. The log-checking
 * fixtures rely on open log files, and the identifier fixtures write their payloads into a
 * temporary folder.
 */
#include <gtest/gtest.h>

#include "app/payload_checks.h"
#include "devices/device.h"
#include "update/payload_format.h"
#include "config/errors.h"
#include "platform/filesystem.h"
#include "support/log_files.h"

namespace zentup {
namespace {

// One device of each kind, in the order of the kinds.
std::vector<std::unique_ptr<Device>> oneDeviceOfEachKind() {
  // The table below indexes this vector by position, so the order here must match its columns.
  std::vector<std::unique_ptr<Device>> devices;
  devices.push_back(std::make_unique<SerialDevice>(SerialParameters{}));
  devices.push_back(std::make_unique<UsbComDevice>());
  devices.push_back(std::make_unique<SingleCableDevice>(SingleCableParameters{}));
  devices.push_back(std::make_unique<UsbOemDevice>(0x4B00, true));
  devices.push_back(std::make_unique<SingleCableComDevice>(SingleCableParameters{}));
  devices.push_back(std::make_unique<ServicePortDevice>(ServicePortParameters{}));
  return devices;
}

// S37 suits every kind except USB-OEM, DAT only USB-OEM and service port, SWU only the service
// port, and an unknown type none.
TEST(PayloadSuitsDevice, TypeAgainstLinkKind) {
  const auto devices = oneDeviceOfEachKind();
  // One row per payload type, one column per kind in the order above.
  const std::vector<std::pair<UpdateType, std::vector<bool>>> table = {
      {UpdateS37, {true, true, true, false, true, true}},
      {UpdateDat, {false, false, false, true, false, true}},
      {UpdateSwu, {false, false, false, false, false, true}},
      {UpdateUnknown, {false, false, false, false, false, false}},
  };
  for (const auto& [type, allowed] : table) {
    for (std::size_t i = 0; i < devices.size(); ++i) {
      EXPECT_EQ(devices[i]->takesPayload(type), allowed[i]) << type << " on " << devices[i]->kind();
    }
  }
}

// The extension is upper-cased before matching, so ".s37" and ".dat" count, while ".hex" and
// ".s370" are unknown to every kind.
TEST(PayloadSuitsDevice, NamesAreUpperCasedAndMatchedExactly) {
  const auto devices = oneDeviceOfEachKind();
  EXPECT_TRUE(devices[0]->takesPayload(updateTypeOf("fw.s37")));
  EXPECT_TRUE(devices[3]->takesPayload(updateTypeOf("fw.dat")));
  for (const auto& device : devices) {
    EXPECT_FALSE(device->takesPayload(updateTypeOf("fw.hex")));
    EXPECT_FALSE(device->takesPayload(updateTypeOf("fw.s370")));
  }
}

class ModelSelection : public ::testing::Test {
 protected:
  // The mismatch cases read the summary and traffic logs, so the test stops unless they were
  // opened.
  void SetUp() override { ASSERT_TRUE(logs_.opened()); }

  // Runs the check and returns what reached standard error.
  std::string check(const std::string& selector, const std::string& modelNumber, bool expected) {
    device_.setModel(selector, "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(modelMatchesSelector(device_, modelNumber, selector), expected) << modelNumber;
    return testing::internal::GetCapturedStderr();
  }

  test::LogFiles logs_;
  SerialDevice device_{SerialParameters{}};
};

// A model number starting with the selector matches, the equal number too, and an empty selector
// matches any number; a match writes nothing anywhere.
TEST_F(ModelSelection, ModelNumberBeginningWithTheSelectorMatchesQuietly) {
  EXPECT_EQ(check("HQ73", "HQ7312345678", true), "");
  EXPECT_EQ(check("", "HQ7312345678", true), "");
  EXPECT_EQ(check("HQ7312345678", "HQ7312345678", true), "");
  EXPECT_TRUE(logs_.summaryLines().empty());
  EXPECT_TRUE(logs_.trafficLines().empty());
}

// A mismatch writes the same line to standard error, the summary log and the traffic log, and the
// traffic line carries error level.
TEST_F(ModelSelection, MismatchIsReportedOnAllThreeTargets) {
  const std::string message = "Device's model HQ7400000001 does not match the specified model HQ73";
  EXPECT_EQ(check("HQ73", "HQ7400000001", false), message + "\n");
  EXPECT_EQ(logs_.summaryLines(), std::vector<std::string>{message});
  EXPECT_EQ(logs_.trafficLines(), std::vector<std::string>{message});
  EXPECT_EQ(trafficLog().lastLineLevel(), LevelError);
}

// The device holds "HQ73" but the selector passed is empty: the result follows the device's
// selector, so "98" fails, while the message names the empty passed text as "(None)".
TEST_F(ModelSelection, MismatchWithoutSelectorTextSaysNone) {
  device_.setModel("HQ73", "");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(modelMatchesSelector(device_, "98", ""));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Device's model 98 does not match the specified model (None)\n");
}

// An empty model number never matches, even with an empty selector, and no message is written.
TEST_F(ModelSelection, EmptyModelNumberFailsWithoutMessage) {
  EXPECT_EQ(check("HQ73", "", false), "");
  EXPECT_EQ(check("", "", false), "");
  EXPECT_TRUE(logs_.summaryLines().empty());
  EXPECT_TRUE(logs_.trafficLines().empty());
}

// The key is found anywhere in the line, including inside a word ("xxSWID="), and is
// case-sensitive. Only the first occurrence is used, and the value ends at the first space, not at
// a tab; a space straight after the key gives "".
TEST(ValueAfterKey, UpToTheNextBlank) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SWID=00FF more text", "00FF"}, {"xxSWID=12", "12"},        {"SWID=A B SWID=C", "A"},
      {"SWID= 00FF", ""},              {"SWID=", ""},              {"no key here", ""},
      {"swid=00FF", ""},               {"SWID=1\tX", "1\tX"},
  };
  for (const auto& [line, value] : cases) EXPECT_EQ(valueAfterKey(line, "SWID="), value) << line;
}

// Each payload is written, or rewritten, under the fixture's temporary folder, and its path is
// returned.
class PayloadIdentifiers : public ::testing::Test {
 protected:
  std::string payload(const std::string& name, const std::string& content) {
    const std::string path = folder_.file(name);
    test::writeFile(path, content);
    return path;
  }
  test::TempFolder folder_;
};

struct IdentifierCase {
  std::string name;
  std::string file;
  std::string content;
  std::string softwareId;
  std::string applicationId;
};

TEST_F(PayloadIdentifiers, FoundBeforeTheFirstS3Line) {
  const std::string s3 = "S30D00000000112233445566778899AA\r\n";
  const std::string s0With04 = "S00F0000041A2B48656C6C6F\r\n";  // characters 8-9 "04", 10-13 "1A2B"
  const std::string s0With05 = "S00F0000051A2B48656C6C6F\r\n";
  // Four bytes that open every line of a DAT case before its record text.
  const std::string header("\x20\0\0\0", 4);
  // The search stops at the first S3 line. In an S0 line, marker "04" gives both identifiers from
  // characters 10-13 and "05" only the application id, while an S0 line shorter than 16 characters
  // gives nothing. DAT lines lose their first four characters before any test, so "S3abcdef" no
  // longer stops the search and "SWID=0042" becomes a line without the key; DAT lines shorter than
  // four characters are passed over, so a lone "S3" there does not end it. An unsuitable extension
  // gives no identifiers.
  const std::vector<IdentifierCase> cases = {
      {"S0 marker 04 gives both", "fw.S37", s0With04 + s3, "1A2B", "1A2B"},
      {"S0 marker 05 gives the application id only", "fw.s37", s0With05 + s3, "", "1A2B"},
      {"keys before the first S3 line", "fw.s37", "S0030000FC\r\nSWID=00FF more\r\nAPID=0042 x\r\n" + s3,
       "00FF", "0042"},
      {"line carrying both keys", "fw.s37", "APID=77 SWID=12\n", "12", "77"},
      {"keys after the first S3 line", "fw.s37", s3 + "SWID=00FF\r\n" + s0With04, "", ""},
      {"S0 line shorter than 16 characters", "fw.s37", "S00F00000412\r\n", "", ""},
      {"blank and lone CR lines", "fw.s37", "\n\r\n\nSWID=0001\n", "0001", ""},
      {"last line without line feed", "fw.s37", "S0030000FC\r\nSWID=0003", "0003", ""},
      {"unsuitable extension", "fw.hex", "SWID=00FF\r\n" + s0With04, "", ""},
      {"empty file", "fw.s37", "", "", ""},
      {"DAT lines lose four characters", "fw.DAT", header + s0With04 + header + s3, "1A2B", "1A2B"},
      {"DAT S0 marker counted after the header", "fw.dat", "HDR!" + s0With05, "", "1A2B"},
      {"DAT header hides an S3 start", "fw.dat", "S3abcdef\r\nxxxxSWID=0042\r\n", "0042", ""},
      {"DAT keys in the header are dropped", "fw.dat", "SWID=0042\r\n", "", ""},
      {"DAT lines shorter than a header are passed over", "fw.dat", "ab\r\nS3\nxxxxAPID=9\n", "", "9"},
  };
  // Both identifiers are read from the same file, so each case checks the software and application
  // ids together.
  for (const IdentifierCase& c : cases) {
    const std::string path = payload(c.file, c.content);
    EXPECT_EQ(payloadSoftwareId(path), c.softwareId) << c.name;
    EXPECT_EQ(payloadApplicationId(path), c.applicationId) << c.name;
  }
}

TEST_F(PayloadIdentifiers, UnreadableOrStrangeFilesGiveNothing) {
  const std::string missing = folder_.file("absent.s37");
  EXPECT_EQ(payloadSoftwareId(missing), "");
  EXPECT_EQ(payloadApplicationId(missing), "");

  std::string junk;
  // 4096 bytes holding every byte value 16 times, so nothing in them forms a key line.
  for (int round = 0; round < 16; ++round) {
    for (int byte = 0; byte < 256; ++byte) junk.push_back(static_cast<char>(byte));
  }
  for (const std::string name : {"junk.s37", "junk.dat"}) {
    EXPECT_EQ(payloadSoftwareId(payload(name, junk)), "") << name;
  }
  // A line far longer than any record is no payload line: the key at its end is not read.
  const std::string longLine(2 * 1024 * 1024, 'x');
  EXPECT_EQ(payloadSoftwareId(payload("long.s37", longLine + "SWID=BEEF\n")), "");
}

// A line that ends with the key's value, `size` bytes long with its line feed, and a second
// line with another value; each format's lines may be as long as its longest record.
TEST_F(PayloadIdentifiers, LinesAreReadUpToTheLongestRecordOfTheirFormat) {
  struct LimitCase {
    std::string name;
    std::string file;
    std::size_t size;
    std::string softwareId;
  };
  const std::size_t sRecord = kLongestSRecordLine;
  const std::size_t usbOem = kLongestUsbOemLine;
  const std::vector<LimitCase> cases = {
      {"S-record line at the limit", "fw.s37", sRecord, "BEEF"},
      {"S-record line one byte past it ends the search", "fw.s37", sRecord + 1, ""},
      {"USB-OEM line at the limit", "fw.dat", usbOem, "BEEF"},
      {"USB-OEM line one byte past it ends the search", "fw.dat", usbOem + 1, ""},
      {"USB-OEM line length in an S-record file", "fw.s37", usbOem, ""},
  };
  const std::string key = "SWID=BEEF\n";
  for (const LimitCase& c : cases) {
    const std::string line = std::string(c.size - key.size(), 'x') + key;
    EXPECT_EQ(payloadSoftwareId(payload(c.file, line + "SWID=CAFE\n")), c.softwareId) << c.name;
  }
  // The last line of a file may fill the limit without a line feed.
  const std::string last = std::string(sRecord - 9, 'x') + "SWID=BEEF";
  EXPECT_EQ(payloadSoftwareId(payload("last.s37", last)), "BEEF");
  EXPECT_EQ(payloadSoftwareId(payload("last-long.s37", "x" + last)), "");
}

class RevisionComparison : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(logs_.opened()); }
  test::LogFiles logs_;
};

TEST_F(RevisionComparison, UpdatedAgainstInitial) {
  struct Case {
    std::string updated;
    std::string initial;
    int result;
  };
  // Revisions compare as numbers: 2 when equal, 3 when the updated one is greater and 4 when it is
  // smaller. So "0999" equals "999" and "12345" beats "1234", and a successful comparison writes
  // no traffic line.
  const std::vector<Case> cases = {
      {"1234", "1234", 2}, {"1234", "1235", 4},  {"1234", "1233", 3},  {"9999", "1234", 3},
      {"1234", "12345", 4}, {"12345", "1234", 3}, {"0999", "999", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareFirmwareRevisions(c.updated, c.initial), c.result) << c.updated << " vs " << c.initial;
  }
  EXPECT_TRUE(logs_.trafficLines().empty());
}

TEST_F(RevisionComparison, UnparsableRevisionIsNamed) {
  struct Case {
    std::string updated;
    std::string initial;
    std::string line;
  };
  // Each unparsable revision gives result 1 and one traffic line at error level naming which
  // revision failed. When both fail ("x" against ""), the initial one is named, so it is checked
  // first; a minus sign and an 11-digit value also count as unparsable.
  const std::vector<Case> cases = {
      {"1234", "12a4", "Unable to parse initial Firmware Revision 12a4 as an integer"},
      {"12a4", "1234", "Unable to parse updated Firmware Revision 12a4 as an integer"},
      {"", "1234", "Unable to parse updated Firmware Revision  as an integer"},
      {"x", "", "Unable to parse initial Firmware Revision  as an integer"},
      {"1234", "-123", "Unable to parse initial Firmware Revision -123 as an integer"},
      {"99999999999", "1234", "Unable to parse updated Firmware Revision 99999999999 as an integer"},
  };
  std::vector<std::string> expectedLines;
  for (const Case& c : cases) {
    EXPECT_EQ(compareFirmwareRevisions(c.updated, c.initial), 1) << c.updated << " vs " << c.initial;
    expectedLines.push_back(c.line);
  }
  EXPECT_EQ(logs_.trafficLines(), expectedLines);
  EXPECT_EQ(trafficLog().lastLineLevel(), LevelError);
}

class DevicePid : public PayloadIdentifiers {
 protected:
  // The fixture's USB-OEM device gets product id 0x1234; cases that compare other ids set their
  // own.
  DevicePid() { device_.setUsbIdentity(0x5E7A, 0x1234); }
  UsbOemDevice device_{0x4A00, true};
};

// The content is not hexadecimal, yet every kind other than USB-OEM passes without reading it,
// including a USB-COM device with a USB identity; only the USB-OEM device parses it and throws.
TEST_F(DevicePid, OnlyUsbOemDevicesAreChecked) {
  const std::string path = payload("fw.dat", "zzzz not hexadecimal\n");
  SerialDevice serial{SerialParameters{}};
  ServicePortDevice servicePort{ServicePortParameters{}};
  UsbComDevice usbCom;
  usbCom.setUsbIdentity(0x5E7A, 0x1234);
  EXPECT_TRUE(payloadMatchesDevicePid(serial, path));
  EXPECT_TRUE(payloadMatchesDevicePid(servicePort, path));
  EXPECT_TRUE(payloadMatchesDevicePid(usbCom, path));
  EXPECT_THROW(payloadMatchesDevicePid(device_, path), ConversionError);
}

TEST_F(DevicePid, FirstFourCharactersAsHexadecimal) {
  struct Case {
    std::uint16_t productId;
    std::string content;
    bool matches;
  };
  // The first four characters are read as case-insensitive hexadecimal, ending early at a line
  // end. So "12\r\n" gives 0x12 and "123\n" gives 0x123, while an empty file or an empty first
  // line gives 0, which matches only product id 0.
  const std::vector<Case> cases = {
      {0x1234, "1234PFX4 and the rest\r\n", true},
      {0x1235, "1234PFX4\r\n", false},
      {0xABCD, "abCD", true},
      {0x0012, "12\r\nmore", true},
      {0x0123, "123\n4567", true},
      {0x0000, "", true},
      {0x1234, "", false},
      {0x0000, "\r\n1234", true},
  };
  for (const Case& c : cases) {
    device_.setUsbIdentity(0x5E7A, c.productId);
    EXPECT_EQ(payloadMatchesDevicePid(device_, payload("fw.dat", c.content)), c.matches) << c.content;
  }
}

// A missing file and a folder both count as a match, and a folder also gives no software id.
TEST_F(DevicePid, UnreadableFileOrFolderMatches) {
  EXPECT_TRUE(payloadMatchesDevicePid(device_, folder_.file("absent.dat")));
  const std::string folder = folder_.file("folder.dat");
  ASSERT_TRUE(platform::createDirectory(folder));
  EXPECT_TRUE(payloadMatchesDevicePid(device_, folder));
  EXPECT_EQ(payloadSoftwareId(folder), "");
}

TEST_F(DevicePid, NonHexadecimalPieceRaisesNamingPieceAndFile) {
  // Each case names the four characters the error must carry: a non-hex letter, a space, a "0x"
  // prefix, control bytes and high bytes (one of them a NUL) are all refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"12G4rest\n", "12G4"},
      {"1 34\n", "1 34"},
      {"0x12\n", "0x12"},
      {std::string("\x01\x02\x03\x04", 4), std::string("\x01\x02\x03\x04", 4)},
      {std::string("\xFF\xFE\x00\x01", 4), std::string("\xFF\xFE\x00\x01", 4)},
  };
  for (const auto& [content, piece] : cases) {
    const std::string path = payload("fw.dat", content);
    try {
      payloadMatchesDevicePid(device_, path);
      ADD_FAILURE() << "no error for " << content;
    } catch (const ConversionError& error) {
      // The error carries the fixed kNotANumber message, the rejected piece and the payload's
      // path.
      EXPECT_STREQ(error.what(), kNotANumber);
      EXPECT_EQ(error.text(), piece);
      EXPECT_EQ(error.source(), path);
    }
  }
}

}  // namespace
}  // namespace zentup
