/*
 * Tests of DeviceUpdater::load, which reads an S-record payload file into records. Each case
 * writes a payload into the log folder, loads it, and checks the return value, the record texts
 * and the traffic log. The first two log lines report the open, and any later lines are
 * complaints. Cases cover byte-count checks, line-end trimming, blank lines, over-long lines, the
 * device kinds that split records, the type taken from the extension, and the updater's defaults.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "config/property_store.h"
#include "platform/filesystem.h"
#include "unit/update/payload_loading.h"
#include "unit/update/payload_samples.h"
#include "update/device_updater.h"

namespace zentup {
namespace {

using test::LoadCase;
using test::sRecord;
using test::textsOf;

// Each failed count is logged as "Record N" followed by this suffix, where N counts non-blank
// lines from 1.
const std::string kImproper = ": Improper Byte Count value";

class SRecordLoading : public test::PayloadLoadingTest {
 protected:
  SerialDevice device_{SerialParameters{}};
};

// A line must be 2 x count + 6 bytes long including its line end: count 0D needs 32. Only the LF
// is trimmed, so CR stays in the record. A line with LF alone is one short and fails, yet it is
// still kept; load returns false.
TEST_F(SRecordLoading, RecordsAreLinesCheckedByCountAndTrimmedOfTheirLineFeed) {
  const std::string a = sRecord(0x0D);  // 30 characters: 32 with CR LF
  const std::string b = sRecord(0x10);
  const std::string c = sRecord(0x01);
  // The last line has no feed, so its final byte is dropped as if it were one: 16 bytes become a
  // 15-byte record.
  const std::string lastWithoutFeed = "S305" + sRecord(6).substr(4);  // 2 x 5 + 6 by length alone
  const std::vector<LoadCase> cases = {
      {"count 0D with CR LF", a + "\r\n", true, {a + "\r"}, {}},
      {"count 0D with LF only", a + "\n", false, {a}, {"Record 1" + kImproper}},
      {"lower-case count digits", "S30d" + a.substr(4) + "\r\n", true, {"S30d" + a.substr(4) + "\r"}, {}},
      {"blank lines do not count",
       "\n" + a + "\r\n\r\n\n" + b + "\n\r\n" + c + "\r\n",
       false,
       {a + "\r", b, c + "\r"},
       {"Record 2" + kImproper}},
      {"every record is checked", a + "\n" + b + "\n" + c + "\r\n", false, {a, b, c + "\r"},
       {"Record 1" + kImproper, "Record 2" + kImproper}},
      {"last line without line feed", a + "\r\n" + lastWithoutFeed, true,
       {a + "\r", lastWithoutFeed.substr(0, 15)}, {}},
      {"last line without any line end", a + "\r\n" + b, false, {a + "\r", b.substr(0, b.size() - 1)},
       {"Record 2" + kImproper}},
      {"one-byte last line dropped", a + "\r\nX", true, {a + "\r"}, {}},
      {"empty file", "", false, {}, {}},
      {"blank lines only", "\n\r\n\n\r\n", false, {}, {}},
      {"count digits not hexadecimal", "S3ZZ" + a.substr(4) + "\r\n", false, {"S3ZZ" + a.substr(4) + "\r"},
       {"Record 1" + kImproper}},
      {"line too short for a count", "S\r\n", false, {"S\r"}, {"Record 1" + kImproper}},
  };
  // A fresh LogFiles per case reopens the process-wide logs on new files, so each case reads only
  // its own lines.
  for (const LoadCase& c : cases) {
    test::LogFiles logs;
    DeviceUpdater updater(device_, propertyStore());
    const std::string path = payload("case.S37", c.content);
    EXPECT_EQ(updater.load(path), c.loads) << c.name;
    EXPECT_EQ(textsOf(updater.records()), c.records) << c.name;
    std::vector<std::string> lines = logs.trafficLines();
    // The open report takes the first two lines; whatever follows is compared as complaints.
    ASSERT_GE(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[0], "About to open <" + path + ">") << c.name;
    EXPECT_EQ(lines[1], "Opening status: Passed") << c.name;
    lines.erase(lines.begin(), lines.begin() + 2);
    EXPECT_EQ(lines, c.complaints) << c.name;
  }
}

// Serial, USB COM, single-cable and single-cable COM devices all split and trim alike, and the
// payload file is closed once load returns.
TEST_F(SRecordLoading, EverySerialPortKindButTheServicePortIsSplitAndTrimmed) {
  const std::vector<std::function<std::unique_ptr<Device>()>> makers = {
      [] { return std::make_unique<SerialDevice>(SerialParameters{}); },
      [] { return std::make_unique<UsbComDevice>(); },
      [] { return std::make_unique<SingleCableDevice>(SingleCableParameters{}); },
      [] { return std::make_unique<SingleCableComDevice>(SingleCableParameters{}); },
  };
  const std::string record = sRecord(0x0D);
  const std::string path = payload("fw.s37", record + "\r\n" + record + "\r\n");
  for (const auto& make : makers) {
    const auto device = make();
    DeviceUpdater updater(*device, propertyStore());
    EXPECT_TRUE(updater.load(path)) << device->kind();
    EXPECT_EQ(textsOf(updater.records()), (std::vector<std::string>{record + "\r", record + "\r"}));
    EXPECT_FALSE(updater.isPayloadFileOpen());
  }
}

// The ".s19" extension sets no type, yet lines are still split and count-checked.
TEST_F(SRecordLoading, UnknownTypeIsStillSplitAndChecked) {
  DeviceUpdater updater(device_, propertyStore());
  EXPECT_EQ(updater.updateType(), UpdateUnknown);
  const std::string record = sRecord(0x0D);
  EXPECT_TRUE(updater.load(payload("update.s19", record + "\r\n")));
  EXPECT_EQ(updater.updateType(), UpdateUnknown);
  EXPECT_EQ(textsOf(updater.records()), std::vector<std::string>{record + "\r"});

  EXPECT_FALSE(updater.load(payload("broken.s19", record + "\n")));
  EXPECT_EQ(complaints().back(), "Record 1" + kImproper);
}

// ".s37" gives UpdateS37 and ".DAT" gives UpdateDat. The type is set even when the load then
// fails.
TEST_F(SRecordLoading, TypeComesFromTheName) {
  DeviceUpdater updater(device_, propertyStore());
  const std::string record = sRecord(0x0D) + "\r\n";
  EXPECT_TRUE(updater.load(payload("update.s37", record)));
  EXPECT_EQ(updater.updateType(), UpdateS37);
  // The records are read by the rules of their type: S-records under a ".DAT" name are no
  // USB-OEM records.
  EXPECT_FALSE(updater.load(payload("update.DAT", record)));
  EXPECT_EQ(updater.updateType(), UpdateDat);
}

// A second load replaces the earlier records rather than appending to them.
TEST_F(SRecordLoading, ALaterLoadReplacesTheRecords) {
  DeviceUpdater updater(device_, propertyStore());
  const std::string first = sRecord(3);
  const std::string second = sRecord(4);
  EXPECT_TRUE(updater.load(payload("a.s37", first + "\r\n" + first + "\r\n")));
  EXPECT_TRUE(updater.load(payload("b.s37", second + "\r\n")));
  EXPECT_EQ(textsOf(updater.records()), std::vector<std::string>{second + "\r"});
}

TEST_F(SRecordLoading, MissingFileIsNamed) {
  DeviceUpdater updater(device_, propertyStore());
  const std::string path = logs_.folder().file("absent.s37");
  EXPECT_FALSE(updater.load(path));
  EXPECT_TRUE(updater.records().empty());
  EXPECT_EQ(logs_.trafficLines(), (std::vector<std::string>{"About to open <" + path + ">",
                                                            "Opening status: Failed",
                                                            "Unable to open file: " + path}));
}

// A directory is refused with the same message as a missing file, and no records are kept.
TEST_F(SRecordLoading, AFolderIsNoPayload) {
  DeviceUpdater updater(device_, propertyStore());
  const std::string folder = logs_.folder().file("payload.s37");
  ASSERT_TRUE(platform::createDirectory(folder));
  EXPECT_FALSE(updater.load(folder));
  EXPECT_TRUE(updater.records().empty());
  EXPECT_EQ(complaints(), (std::vector<std::string>{"Unable to open file: " + folder}));
}

// Each 256-byte round holds one 0x0A byte, so 64 lines end there and the remainder trails as a
// 65th record.
TEST_F(SRecordLoading, JunkAndHugeLinesAreRefusedWithoutHarm) {
  std::string junk;
  for (int round = 0; round < 64; ++round) {
    for (int byte = 0; byte < 256; ++byte) junk.push_back(static_cast<char>(byte));
  }
  DeviceUpdater updater(device_, propertyStore());
  EXPECT_FALSE(updater.load(payload("junk.s37", junk)));
  EXPECT_EQ(updater.records().size(), 64u + 1u);  // every 0A ends a line; the rest trails

  // Refused as soon as the line outgrows the longest record, without holding it.
  const std::string huge(3 * 1024 * 1024 + 17, 'S');
  EXPECT_FALSE(updater.load(payload("huge.s37", huge)));
  EXPECT_TRUE(updater.records().empty());
  EXPECT_EQ(complaints().back(), "Record 1" + kImproper);
}

// Count FF gives the longest accepted line, 2 x 255 + 6 = 516 bytes. tooLong is 517 bytes.
// Reaching it discards every record, the earlier good one included, and stops before S1 and S2 are
// checked.
TEST_F(SRecordLoading, LineLongerThanTheLongestRecordEndsTheLoadAtOnce) {
  const std::string longest = sRecord(0xFF) + "\r\n";  // 2 x 255 + 6 bytes
  const std::string a = sRecord(0x0D) + "\r\n";
  const std::string tooLong = "S3FF" + std::string(2 * 255 + 1, '0') + "\r\n";
  const std::vector<LoadCase> cases = {
      {"the longest record",
       a + longest + a,
       true,
       {a.substr(0, a.size() - 1), longest.substr(0, longest.size() - 1), a.substr(0, a.size() - 1)},
       {}},
      {"one byte longer, then more bad records", a + tooLong + "S1\r\n" + "S2\r\n", false, {},
       {"Record 2" + kImproper}},
      {"one byte longer without a line feed", a + tooLong.substr(0, tooLong.size() - 1) + "0", false, {},
       {"Record 2" + kImproper}},
  };
  for (const LoadCase& c : cases) {
    test::LogFiles logs;
    DeviceUpdater updater(device_, propertyStore());
    EXPECT_EQ(updater.load(payload("long.s37", c.content)), c.loads) << c.name;
    EXPECT_EQ(textsOf(updater.records()), c.records) << c.name;
    std::vector<std::string> lines = logs.trafficLines();
    // Each case here always logs the two open lines, so they are erased without a size check.
    lines.erase(lines.begin(), lines.begin() + 2);
    EXPECT_EQ(lines, c.complaints) << c.name;
  }
}

TEST(DeviceUpdaterSettings, StartEmptyAndKeepWhatIsSet) {
  SerialDevice device{SerialParameters{}};
  DeviceUpdater updater(device, propertyStore());
  EXPECT_EQ(&updater.device(), &device);
  EXPECT_EQ(updater.updateType(), UpdateUnknown);
  EXPECT_EQ(updater.recordDelayMs(), 0);
  EXPECT_FALSE(updater.passthrough());
  EXPECT_TRUE(updater.records().empty());
  EXPECT_FALSE(updater.isPayloadFileOpen());
  EXPECT_FALSE(updater.validateRecords());

  updater.setRecordDelayMs(25);
  EXPECT_EQ(updater.recordDelayMs(), 25);
  // A negative delay is stored as 0.
  updater.setRecordDelayMs(-4);
  EXPECT_EQ(updater.recordDelayMs(), 0);
  updater.setPassthrough(true);
  EXPECT_TRUE(updater.passthrough());
}

}  // namespace
}  // namespace zentup
