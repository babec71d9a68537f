/*
 * Tests how DeviceStream opens and closes ports through a Connection. It checks the error text of
 * the scanner opening and the Outcome codes of the flash opening: 129 for a device of no kind, 130
 * when the port cannot be found, 131 when its settings cannot be applied. It also checks that a
 * failed or repeated opening leaves no extra descriptor, and how long close takes. Ports are the
 * slave sides of PtyPeer pseudo-terminals, and each test reads its traffic log through the
 * ChannelTest fixture.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "config/property_store.h"
#include "channel/device_stream.h"
#include "channel_test_support.h"
#include "protocol/stream_settings_reading.h"
#include "protocol/connection.h"

namespace zentup {
namespace {

using test::PtyPeer;
using test::ChannelTest;

using StreamOpening = ChannelTest;

// How many descriptors of this process lead to `path`.
int descriptorsOpenOn(const std::string& path) {
  int count = 0;
  // Each entry of /proc/self/fd is a link to what that descriptor has open. A link that cannot be
  // read yields an empty path and is not counted.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == path) ++count;
  }
  return count;
}

TEST_F(StreamOpening, ADeviceOfNoKindIsImproperFromBothOpenings) {
  test::UninitialisedDevice device;
  Connection connection(device, readStreamSettings(propertyStore()));
  DeviceStream& stream = connection.stream();
  EXPECT_EQ(stream.ScannerEndpointOpen(), "The device struct was initialized improperly.");
  const Outcome flash = stream.FlashEndpointOpen();
  EXPECT_EQ(flash.code(), 129);
  EXPECT_EQ(flash.message(), "The device struct was initialized improperly.");
  EXPECT_FALSE(stream.readerRunning());
  // Writing without an opened port returns 0 bytes and logs the improper-device message exactly
  // once.
  EXPECT_EQ(stream.BytesWrite({0x52}), 0);
  EXPECT_EQ(trafficLinesWith("DeviceStream::BytesWrite The device struct was initialized improperly.").size(), 1u);
}

TEST_F(StreamOpening, AMissingPortGivesTheSystemsFileNotFoundCode) {
  SerialDevice device(test::serialLine(9600));
  device.setPath(folder().file("no-such-port"));
  Connection connection(device, readStreamSettings(propertyStore()));
  DeviceStream& stream = connection.stream();
  // Error 2 is the system's file-not-found code, given with the same text by both openings.
  EXPECT_EQ(stream.ScannerEndpointOpen(), "CreateFile error: 2");
  const Outcome flash = stream.FlashEndpointOpen();
  EXPECT_EQ(flash.code(), 130);
  EXPECT_EQ(flash.message(), "CreateFile error: 2");
  EXPECT_FALSE(stream.readerRunning());
}

TEST_F(StreamOpening, SettingsThatCannotBeAppliedGive131) {
  const std::string plainFile = folder().file("not-a-port");
  test::writeFile(plainFile, "x");
  PtyPeer peer;
  struct Case {
    const char* name;
    std::string path;
    SerialParameters line;
  };
  const Case cases[] = {
      {"a file that is no terminal", plainFile, test::serialLine(9600)},
      {"six data bits", peer.portPath(), test::serialLine(9600, 0, 0, 6)},
      {"one and a half stop bits", peer.portPath(), test::serialLine(9600, 0, 1, 8)},
      {"parity 5", peer.portPath(), test::serialLine(9600, 5, 0, 8)},
  };
  // Every case must fail with 131 and also close whatever it opened, which descriptorsOpenOn
  // checks on the case's path.
  for (const Case& c : cases) {
    SerialDevice device(c.line);
    device.setPath(c.path);
    Connection connection(device, readStreamSettings(propertyStore()));
    DeviceStream& stream = connection.stream();
    const Outcome outcome = stream.FlashEndpointOpen();
    EXPECT_EQ(outcome.code(), 131) << c.name;
    EXPECT_EQ(outcome.message(), "Error getting comm state.") << c.name;
    EXPECT_FALSE(stream.readerRunning()) << c.name;
    EXPECT_EQ(descriptorsOpenOn(c.path), 0) << c.name;
  }
}

TEST_F(StreamOpening, OpeningTwiceReleasesTheFirstPort) {
  PtyPeer peer;
  SerialDevice device(test::serialLine(9600));
  device.setPath(peer.portPath());
  Connection connection(device, readStreamSettings(propertyStore()));
  DeviceStream& stream = connection.stream();
  ASSERT_EQ(stream.ScannerEndpointOpen(), "");
  EXPECT_EQ(descriptorsOpenOn(peer.portPath()), 1);
  EXPECT_TRUE(stream.readerRunning());
  ASSERT_TRUE(stream.FlashEndpointOpen().succeeded());
  // Still one descriptor after the second opening: the first port was released before the flash
  // opening took it again.
  EXPECT_EQ(descriptorsOpenOn(peer.portPath()), 1);
  EXPECT_TRUE(stream.readerRunning());
  EXPECT_EQ(stream.BytesWrite({0x52}), 1);
  // Reading from the master confirms that the written byte reached the port still open.
  EXPECT_EQ(peer.receive(1, std::chrono::milliseconds(1000)), Bytes{0x52});
  stream.close();
  EXPECT_EQ(descriptorsOpenOn(peer.portPath()), 0);
  EXPECT_FALSE(stream.readerRunning());
}

TEST_F(StreamOpening, FlashOpeningLogsTheDevicePathFirst) {
  PtyPeer peer;
  SerialDevice device(test::serialLine(9600));
  device.setPath(peer.portPath());
  Connection connection(device, readStreamSettings(propertyStore()));
  DeviceStream& stream = connection.stream();
  ASSERT_TRUE(stream.FlashEndpointOpen().succeeded());
  const auto lines = trafficLinesWith("Device Path: ");
  // The path is logged once per flash opening, with the usual time stamp.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(test::isStampedLine(lines[0], "Device Path: " + peer.portPath())) << lines[0];
}

TEST_F(StreamOpening, ClosingANeverOpenedStreamReturnsAtOnce) {
  useProperties(R"({"dev": {"time_scale_percent": 1000}})");  // a pacing pause would last 10 s
  SerialDevice device(test::serialLine(9600));
  Connection connection(device, readStreamSettings(propertyStore()));
  DeviceStream& stream = connection.stream();
  const auto start = std::chrono::steady_clock::now();
  stream.close();
  // Five seconds is well below the ten-second pause, so passing shows that close skipped the pause
  // on a never-opened stream.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(StreamOpening, ClosingAnOpenStreamKeepsItsPacingPause) {
  // At 20 percent the unscaled 1000 ms pause (10 s at 1000 percent) lasts 200 ms, the lower bound
  // checked below.
  useProperties(R"({"dev": {"time_scale_percent": 20}})");
  PtyPeer peer;
  SerialDevice device(test::serialLine(9600));
  device.setPath(peer.portPath());
  Connection connection(device, readStreamSettings(propertyStore()));
  DeviceStream& stream = connection.stream();
  ASSERT_EQ(stream.ScannerEndpointOpen(), "");
  const auto start = std::chrono::steady_clock::now();
  stream.close();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(200));
  EXPECT_LT(elapsed, 10 * std::chrono::milliseconds(200));  // one pause, not a wait without end
}

TEST_F(StreamOpening, AUsbOemDeviceWithoutItsInterfaceNamesTheUsage) {
  useProperties(R"({"ScannerVendorId": "FFFE", "dev": {"time_scale_percent": 1}})");
  UsbOemDevice device(0x4B00, true);
  device.setUsbIdentity(0, 0xFFFE);
  Connection connection(device, readStreamSettings(propertyStore()));
  DeviceStream& stream = connection.stream();
  // No interface matches these vendor and model ids, so both openings fail and name the usage each
  // searched for: 0x4b00 for the scanner interface, 0xa000 for the flash one.
  EXPECT_EQ(stream.ScannerEndpointOpen(), "Could not find a device whose usage-value is 0x4b00");
  const Outcome flash = stream.FlashEndpointOpen();
  EXPECT_EQ(flash.code(), 130);
  EXPECT_EQ(flash.message(), "Could not find a device whose usage-value is 0xa000");
  EXPECT_FALSE(stream.readerRunning());
}

}  // namespace
}  // namespace zentup
