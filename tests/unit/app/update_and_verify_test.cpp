/*
 * Tests the parts of the update flow that differ by device kind: the restart wait, the enable
 * command bytes, a failed enable on a port that cannot open, and the report text after success.
 * Devices are built straight from default parameters, so no scanner is needed. The enable test
 * reads the traffic log through the OpenProcessLogs fixture.
 */
#include <gtest/gtest.h>

#include "app/update_and_verify.h"
#include "protocol/link_framing.h"
#include "support/log_files.h"

namespace zentup {
namespace {

TEST(RestartWait, FixedPartPerKind) {
  SerialDevice serial(SerialParameters{});
  UsbOemDevice oem(0x4B00, true);
  ServicePortDevice service(ServicePortParameters{});
  // A 60 s delay gives 70000 ms for the serial kind, so its fixed part is 70000 - 60000 = 10000
  // ms. The other kinds show their fixed part alone, with no delay.
  EXPECT_EQ(restartWaitMs(serial, 60), 70000);
  EXPECT_EQ(restartWaitMs(oem, 0), 11000);
  EXPECT_EQ(restartWaitMs(service, 0), 30000);
}

TEST(RestartWait, LongDelayIsCappedAtOneDay) {
  SerialDevice serial(SerialParameters{});
  ServicePortDevice service(ServicePortParameters{});
  const int oneDayMs = 86400000;
  // 86390 s is 86390000 ms, and the serial 10000 ms on top lands exactly on one day. One second
  // more must be capped rather than exceed it.
  EXPECT_EQ(restartWaitMs(serial, 86390), oneDayMs);
  EXPECT_EQ(restartWaitMs(serial, 86391), oneDayMs);
  // Delays whose milliseconds leave the 32-bit range.
  for (const int seconds : {2147474, 2147483, 4294967, 2147483647}) {
    EXPECT_EQ(restartWaitMs(serial, seconds), oneDayMs) << seconds;
    EXPECT_EQ(restartWaitMs(service, seconds), oneDayMs) << seconds;
  }
}

TEST(EnableCommand, PerKind) {
  UsbOemDevice oem(0x4B00, true);
  EXPECT_EQ(enableCommand(oem), (Bytes{0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  SingleCableParameters line;
  line.prefix = 0x02;
  line.suffix = 0x0D;
  SingleCableComDevice cable(line);
  EXPECT_EQ(enableCommand(cable), (Bytes{0x02, 0x33, 0x32, 0x33, 0x0D}));
  ServicePortDevice service(ServicePortParameters{});
  EXPECT_EQ(enableCommand(service), Bytes{0x45});
  UsbComDevice com;
  EXPECT_EQ(enableCommand(com), Bytes{0x45});
}

class EnableDevice : public test::OpenProcessLogs {};

TEST_F(EnableDevice, PortThatCannotBeOpenedFails) {
  SerialDevice serial(SerialParameters{});
  serial.setPath(folder().file("no-such-port"));
  EXPECT_FALSE(enableDevice(serial));
  const std::string traffic = trafficText();
  EXPECT_NE(traffic.find("[ error! ] CreateFile error: 2\n"), std::string::npos);
  EXPECT_NE(traffic.find("[ error! ] Failed to enable device.\n"), std::string::npos);
}

TEST(UpdateReport, LinesOfTheThreeIdentityValues) {
  EXPECT_EQ(updateReport({"FirmwareRevision", "4712", "4713"}, {"ApplicationROMFileID", "A1", "A2"},
                         {"ConfigurationFileID", "unknown", "C"}),
            " (Success)\nFirmwareRevision: 4712 ===> 4713\nApplicationROMFileID: A1 ===> A2\n"
            "ConfigurationFileID: unknown ===> C\n");
}

}  // namespace
}  // namespace zentup
