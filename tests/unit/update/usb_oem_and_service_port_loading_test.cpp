/*
 * Each test builds a fresh device and DeviceUpdater and loads a written payload file. It then
 * checks what load returns and which traffic lines are logged after the first two. For USB-OEM
 * scanners, loading parses the records: it checks the first record's product ID against the
 * device's ID and checks each record's byte count or header. For a ServicePort device, the file is
 * only opened and kept open, as long as it exists, is a regular file and is not empty.
 */
#include <gtest/gtest.h>

#include "config/property_store.h"
#include "platform/filesystem.h"
#include "unit/update/payload_loading.h"
#include "unit/update/payload_samples.h"
#include "update/device_updater.h"

namespace zentup {
namespace {

using test::oemFirstLine;
using test::oemLine;
using test::sRecord;
using test::textsOf;

using PayloadLoading = test::PayloadLoadingTest;

// One product-ID check: the device's ID, the ID text written into the first record, whether
// loading succeeds, and the exact traffic lines that should follow.
struct ProductIdCase {
  std::uint16_t deviceId;
  std::string payloadId;
  bool loads;
  std::vector<std::string> complaints;
};

TEST_F(PayloadLoading, UsbOemProductIdOfTheFirstRecord) {
  // A device ID of 0 is accepted with any payload ID, and letter case in the hex ID does not
  // matter. When loading is refused, the message shows the payload ID as the loader read it:
  // "12G4" is reported as 12f4, and the test expects it to load on a 0x12F4 device.
  const std::vector<ProductIdCase> cases = {
      {0x1234, "1234", true, {}},
      {0x0000, "1234", true, {}},
      {0x1235, "1234", false, {"Firmware's Product ID: 1234 does not match device's Product ID 1235"}},
      {0x1234, std::string("\x01\x02\x03\x04"), true, {}},
      {0xABCD, "abCD", true, {}},
      {0x00AB, "00ab", true, {}},
      {0x00AB, "00ac", false, {"Firmware's Product ID: 00ac does not match device's Product ID 00ab"}},
      {0x12F4, "12G4", true, {}},
      {0x1234, "12G4", false, {"Firmware's Product ID: 12f4 does not match device's Product ID 1234"}},
  };
  const std::string record = sRecord(0x0D) + "\r\n";
  for (const ProductIdCase& c : cases) {
    test::LogFiles logs;
    UsbOemDevice device(0x4A00, true);
    device.setUsbIdentity(0x5E7A, c.deviceId);
    DeviceUpdater updater(device, propertyStore());
    EXPECT_EQ(updater.load(payload("fw.dat", oemFirstLine(c.payloadId, record) + oemLine(record))), c.loads)
        << c.payloadId << " on " << c.deviceId;
    std::vector<std::string> lines = logs.trafficLines();
    // Only the lines after the first two are compared, so each case lists just the complaints. An
    // empty list means the load logged nothing more.
    lines.erase(lines.begin(), lines.begin() + 2);
    EXPECT_EQ(lines, c.complaints) << c.payloadId << " on " << c.deviceId;
  }
}

TEST_F(PayloadLoading, UsbOemRecordsLoseThePrefixAndKeepTheirLineFeed) {
  UsbOemDevice device(0x4A00, true);
  DeviceUpdater updater(device, propertyStore());
  const std::string first = sRecord(0x0D) + "\r\n";
  const std::string second = sRecord(0x05) + "\r\n";
  // A blank line ("\n\r\n") sits between the first and second records. Because the expected
  // records are the three lines alone, the loader must drop empty lines.
  const std::string last = sRecord(0x03) + "\r";  // the file ends without line feed
  EXPECT_TRUE(updater.load(payload("fw.dat", oemFirstLine("1234", first) + "\n\r\n" + oemLine(second) +
                                                  oemLine(last))));
  EXPECT_EQ(updater.updateType(), UpdateDat);
  EXPECT_EQ(textsOf(updater.records()),
            (std::vector<std::string>{oemLine(first), oemLine(second), oemLine(last)}));
}

TEST_F(PayloadLoading, UsbOemByteCounts) {
  const std::string record = sRecord(0x0D) + "\r\n";
  const std::string first = oemFirstLine("1234", record);
  std::string wrongCount = first;
  // Going by the case names, indices 14 and 15 fall in the first S-record's byte-count digits.
  // Changing one of them makes the count disagree with the record, or makes it not hexadecimal.
  wrongCount[15] = 'E';
  std::string badDigit = first;
  badDigit[14] = 'X';
  std::string badHeader = oemLine(record);
  badHeader[0] = static_cast<char>(badHeader[0] + 1);
  // A header of three zero bytes is accepted whatever text follows it. The case list below expects
  // this file to load with no complaint.
  const std::string zeroHeader = std::string(3, '\0') + "\x7F any length\r\n";
  // The header gives a length of 4 but only "ab" follows. The case list expects this to load even
  // though it is too short for a prefix.
  const std::string shortFirst = std::string("\x04\0\0\0", 4) + "ab\r\n";
  // Product id, prefix, a header of zero bytes and an S-record of 255 counted bytes: 528 bytes.
  const std::string longestFirst = "1234PFX4" + std::string(4, '\0') + sRecord(0xFF) + "\r\n";
  // The same as longestFirst with one extra character before the line end. This pushes the first
  // record one byte past the 528-byte limit, so the count is refused.
  const std::string tooLongFirst = "1234PFX4" + std::string(4, '\0') + sRecord(0xFF) + "0\r\n";
  const std::vector<test::LoadCase> cases = {
      {"first record count differs", wrongCount + oemLine(record), false, {}, {"Record 1: Improper Byte Count value"}},
      {"first record count not hexadecimal", badDigit, false, {}, {"Record 1: Improper Byte Count value"}},
      {"first record too short for a count", "1234PFX4ab\n", false, {}, {"Record 1: Improper Byte Count value"}},
      {"later header wrong", first + badHeader + oemLine(record), false, {},
       {"Record 2: Improper Byte Count value"}},
      {"header of three zero bytes", first + zeroHeader, true, {}, {}},
      {"first record too short for a prefix", shortFirst, true, {}, {}},
      {"the longest first record", longestFirst + oemLine(record), true, {}, {}},
      {"one byte longer", tooLongFirst + oemLine(record), false, {}, {"Record 1: Improper Byte Count value"}},
      {"empty file", "", false, {}, {}},
  };
  for (const test::LoadCase& c : cases) {
    test::LogFiles logs;
    UsbOemDevice device(0x4A00, true);
    device.setUsbIdentity(0x5E7A, 0x1234);
    DeviceUpdater updater(device, propertyStore());
    EXPECT_EQ(updater.load(payload("fw.dat", c.content)), c.loads) << c.name;
    std::vector<std::string> lines = logs.trafficLines();
    lines.erase(lines.begin(), lines.begin() + 2);
    EXPECT_EQ(lines, c.complaints) << c.name;
  }
}

// For a ServicePort device, loading neither parses nor checks the content: binary junk and text
// that only looks like a record both load. No records are built, and the update type comes from
// the path alone.
TEST_F(PayloadLoading, ServicePortKeepsAnyExistingFileOpenUnread) {
  std::string junk;
  for (int byte = 0; byte < 256; ++byte) junk.push_back(static_cast<char>(byte));
  const std::vector<std::pair<std::string, std::string>> files = {
      {"pkg.swu", junk}, {"odd.name", "S3 not a record\n"}};
  for (const auto& [name, content] : files) {
    ServicePortDevice device{ServicePortParameters{}};
    DeviceUpdater updater(device, propertyStore());
    const std::string path = payload(name, content);
    EXPECT_TRUE(updater.load(path)) << name;
    EXPECT_TRUE(updater.isPayloadFileOpen()) << name;
    EXPECT_TRUE(updater.records().empty()) << name;
    EXPECT_EQ(updater.updateType(), updateTypeOf(path));
  }
  const std::vector<std::string> lines = logs_.trafficLines();
  // Each successful open logs exactly two lines, "About to open <path>" and the status. So two
  // files give four lines.
  EXPECT_EQ(lines.size(), 2 * files.size());
  EXPECT_EQ(lines[1], "Opening status: Passed");
}

TEST_F(PayloadLoading, ServicePortRefusesMissingFilesFoldersAndEmptyFiles) {
  ServicePortDevice device{ServicePortParameters{}};
  DeviceUpdater updater(device, propertyStore());
  const std::string missing = logs_.folder().file("absent.swu");
  EXPECT_FALSE(updater.load(missing));
  EXPECT_FALSE(updater.isPayloadFileOpen());
  EXPECT_EQ(logs_.trafficLines(),
            (std::vector<std::string>{"About to open <" + missing + ">", "Opening status: Failed"}));

  const std::string folder = logs_.folder().file("folder.swu");
  ASSERT_TRUE(platform::createDirectory(folder));
  EXPECT_FALSE(updater.load(folder));
  EXPECT_FALSE(updater.isPayloadFileOpen());

  // Nothing to send is no firmware, on this link as on every other, and a refused file is
  // not kept open (the payload fuzz target found the empty file left open).
  for (const char* name : {"empty.s37", "empty.swu"}) {
    EXPECT_FALSE(updater.load(payload(name, ""))) << name;
    EXPECT_FALSE(updater.isPayloadFileOpen()) << name;
  }

  // After the failed loads, the same updater still accepts a good file. payloadSize is the file's
  // byte count: "data" gives 4.
  EXPECT_TRUE(updater.load(payload("fw.swu", "data")));
  EXPECT_TRUE(updater.isPayloadFileOpen());
  EXPECT_EQ(updater.payloadSize(), 4);
}

}  // namespace
}  // namespace zentup
