/*
 * Checks how serial ports are found from a by-id folder of links, and how device building chooses
 * a port from what is found. For each test the PortDiscovery fixture makes a by-id folder inside
 * the temporary folder and points ZENTUP_SERIAL_BY_ID at it. A test then adds links with link()
 * and reads them back through platform::listSerialDevices, findVirtualComPort and
 * findServicePortComPort. build() parses a small serial profile with a chosen interface and passes
 * it, with a requested port, to buildDevice. The tests then check pathText() and the DevicePath
 * lines in the summary log. SetUp creates the folder before setting the variable, and TearDown
 * ends the variable before the base closes the logs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "config/property_store.h"
#include "device_test_support.h"
#include "devices/device_builder.h"
#include "platform/serial_devices.h"
#include "support/scoped_environment.h"

namespace zentup {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using test::ProfileJson;

// A by-id folder of its own, named by ZENTUP_SERIAL_BY_ID for the length of each test.
class PortDiscovery : public test::LogFilesTest {
 protected:
  // The base SetUp runs first, because temp() and the logs must exist before the folder is made
  // inside them.
  void SetUp() override {
    test::LogFilesTest::SetUp();
    // create_directories also makes the missing parents dev and dev/serial.
    fs::create_directories(byId());
    // The override lives in an optional so that TearDown can end it at a chosen point, before the
    // base fixture is torn down.
    environment_.emplace("ZENTUP_SERIAL_BY_ID", byId().string());
  }
  void TearDown() override {
    // Reverses SetUp: the environment override ends first, then the logs and the temporary folder
    // are closed.
    environment_.reset();
    test::LogFilesTest::TearDown();
  }

  // The folder is <temp>/dev/serial/by-id. A relative target such as ../../ttyACM1 therefore names
  // <temp>/dev/ttyACM1, as the listing test checks.
  fs::path byId() const { return fs::path(temp().path()) / "dev" / "serial" / "by-id"; }
  void link(const std::string& name, const std::string& target) const {
    // create_symlink takes the target first and the link second, and the target does not need to
    // exist.
    fs::create_symlink(target, byId() / name);
  }

  // The members text is pasted just before the closing brace, so it must be empty or start with a
  // comma. For example, `, "UseVirtualPort": 1` gives `..."StopBits": 1, "UseVirtualPort": 1}`.
  static std::unique_ptr<Device> build(const std::string& interface, const std::string& members,
                                       const std::string& port) {
    ProfileJson profile("P", R"({"Interface": ")" + interface + R"(", "Affixes": [2, 3], )"
                             R"("BaudRate": 9600, "DataBits": 8, "Parity": "None", "StopBits": 1)" +
                                 members + "}");
    // The request carries the port from the -c option, an empty model and false, so no model
    // lookup takes part in these builds.
    return buildDevice(profile.ref(), {port, "", false}, propertyStore());
  }

 private:
  // Set only between SetUp and TearDown.
  std::optional<test::ScopedEnvironment> environment_;
};

// Links are listed by name and not by the order they were made: A is made after B but comes first.
// A target is resolved against the by-id folder.
TEST_F(PortDiscovery, ListsLinksInNameOrderWithResolvedTargets) {
  link("usb-B-if00", "../../ttyACM1");
  link("usb-A-if00", "/dev/ttyUSB4");
  // A plain file is not a link, so only the two links are listed.
  test::writeFile((byId() / "not-a-link").string(), "");
  const auto entries = platform::listSerialDevices();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "usb-A-if00");
  EXPECT_EQ(entries[0].portPath, "/dev/ttyUSB4");
  EXPECT_EQ(entries[1].name, "usb-B-if00");
  EXPECT_EQ(entries[1].portPath, (fs::path(temp().path()) / "dev" / "ttyACM1").string());
}

TEST_F(PortDiscovery, MissingFolderListsNothing) {
  // This inner override points at a path that does not exist, for this test only. With no folder,
  // nothing is listed and the empty hint comes back unchanged.
  test::ScopedEnvironment elsewhere("ZENTUP_SERIAL_BY_ID", temp().file("none"));
  EXPECT_TRUE(platform::listSerialDevices().empty());
  EXPECT_EQ(findVirtualComPort(""), "");
}

// The links are made in the order C, B, A, but they are searched in the order A, B, C. A's name is
// not accepted, and B is accepted before C is reached. No entry is a service port, so the
// service-port search finds nothing.
TEST_F(PortDiscovery, FirstMatchingEntryInNameOrderWins) {
  link("usb-Orbelan_C_ORBUSBVirtualPort-if00", "/dev/ttyACM7");
  link("usb-Orbelan_B_orbelan_usbcom-if00", "/dev/ttyACM3");
  link("usb-Orbelan_A_scale-if00", "/dev/ttyACM0");
  EXPECT_EQ(findVirtualComPort(""), "/dev/ttyACM3");
  EXPECT_EQ(findServicePortComPort(""), "");
}

// The found port is /dev/ttyACM21. A hint wins unless the found port starts with it.
// "/dev/ttyACM2" and "/dev/ttyACM21" are prefixes of the found port, so discovery wins. "COM2" and
// "/dev/ttyACM3" are not, so they come back as given.
TEST_F(PortDiscovery, HintWinsUnlessTheFoundPortBeginsWithIt) {
  link("usb-Orbelan_ORBUSBVirtualPort-if00", "/dev/ttyACM21");
  EXPECT_EQ(findVirtualComPort("COM2"), "COM2");
  EXPECT_EQ(findVirtualComPort("/dev/ttyACM2"), "/dev/ttyACM21");
  EXPECT_EQ(findVirtualComPort("/dev/ttyACM21"), "/dev/ttyACM21");
  EXPECT_EQ(findVirtualComPort("/dev/ttyACM3"), "/dev/ttyACM3");
}

// With a non-zero UseVirtualPort, the built path follows findVirtualComPort. A COM hint is then
// turned into a device path: COM2 becomes /dev/ttyS1.
TEST_F(PortDiscovery, UsbComDiscoversItsPortWhenAsked) {
  link("usb-Orbelan_ORBUSBVirtualPort-if00", "/dev/ttyACM21");
  EXPECT_EQ(build("USB/COM", R"(, "UseVirtualPort": 1)", "")->pathText(), "/dev/ttyACM21");
  EXPECT_EQ(build("USB/COM", R"(, "UseVirtualPort": 1)", "COM2")->pathText(), "/dev/ttyS1");
  EXPECT_EQ(build("USB/COM", R"(, "UseVirtualPort": 1)", "/dev/ttyACM2")->pathText(), "/dev/ttyACM21");
  EXPECT_EQ(build("SC-COM", R"(, "UseVirtualPort": 2)", "")->pathText(), "/dev/ttyACM21");
  // Without UseVirtualPort the -c port is used as given; SC/RS-232 never discovers.
  EXPECT_EQ(build("USB/COM", R"(, "UseVirtualPort": 0)", "COM2")->pathText(), "/dev/ttyS1");
  // SC-COM without UseVirtualPort and without a port gets an empty path.
  EXPECT_EQ(build("SC-COM", "", "")->pathText(), "");
  EXPECT_EQ(build("SC/RS-232", R"(, "UseVirtualPort": 1)", "")->pathText(), "");
}

// The only link here is not accepted, so discovery finds nothing. The COM2 hint then gives an
// empty path instead of /dev/ttyS1.
TEST_F(PortDiscovery, NothingFoundGivesEmptyPathEvenWithAHint) {
  link("usb-Orbelan_scale-if00", "/dev/ttyACM0");
  EXPECT_EQ(build("USB/COM", R"(, "UseVirtualPort": 1)", "COM2")->pathText(), "");
  // WindowsPort 5 supplies the path /dev/ttyS4 when nothing is found, in place of the -c hint.
  EXPECT_EQ(build("USB/COM", R"(, "UseVirtualPort": 1, "WindowsPort": 5)", "COM2")->pathText(), "/dev/ttyS4");
  // Each build writes one DevicePath line, and an empty path shows as "DevicePath: ".
  EXPECT_THAT(summaryLines(), ElementsAre("DevicePath: ", "DevicePath: /dev/ttyS4"));
}

// The ServicePort link (if02) is the one findServicePortComPort picks. The SERVICEPORT interface
// uses it, while SC-COM still takes the virtual port.
TEST_F(PortDiscovery, ServicePortProfilePrefersTheServicePortEntry) {
  link("usb-Orbelan_A_ORBUSBVirtualPort-if00", "/dev/ttyACM1");
  link("usb-Orbelan_Z_ServicePort-if02", "/dev/ttyACM9");
  EXPECT_EQ(findServicePortComPort(""), "/dev/ttyACM9");
  EXPECT_EQ(build("SERVICEPORT", R"(, "UseVirtualPort": 1)", "")->pathText(), "/dev/ttyACM9");
  EXPECT_EQ(build("SC-COM", R"(, "UseVirtualPort": 1)", "")->pathText(), "/dev/ttyACM1");
}

// Without a ServicePort entry, a SERVICEPORT profile falls back to the virtual-port search.
TEST_F(PortDiscovery, ServicePortProfileFallsBackToTheVirtualPort) {
  link("usb-Orbelan_A_ORBUSBVirtualPort-if00", "/dev/ttyACM1");
  EXPECT_EQ(build("SERVICEPORT", R"(, "UseVirtualPort": 1)", "")->pathText(), "/dev/ttyACM1");
}

// No ServicePort profile is loaded here, so these are the fixed settings the default device uses.
TEST_F(PortDiscovery, DefaultServicePortDeviceHasFixedSettings) {
  link("usb-Orbelan_ServicePort-if02", "/dev/ttyACM9");
  const auto device = buildDefaultServicePortDevice(propertyStore());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->kind(), KindServicePort);
  const ServicePortParameters& record = *device->servicePortParameters();
  EXPECT_EQ(record.baudRate, 9600);
  EXPECT_EQ(record.parity, 1);
  EXPECT_EQ(record.stopBits, 0);
  EXPECT_EQ(record.dataBits, 7);
  EXPECT_EQ(record.prefix, 0x53);
  EXPECT_EQ(record.suffix, 0x03);
  EXPECT_FALSE(record.blockCheck);
  EXPECT_EQ(record.bufferSize, 200000);
  EXPECT_EQ(device->pathText(), "/dev/ttyACM9");
  // The DevicePath line is the last thing this build writes to the summary log.
  EXPECT_EQ(summaryLines().back(), "DevicePath: /dev/ttyACM9");
}

TEST_F(PortDiscovery, DefaultServicePortDeviceUsesTheVirtualPortOrNone) {
  // With no links yet, the default device has an empty path. The next build, after the link is
  // made, finds /dev/ttyACM5.
  EXPECT_EQ(buildDefaultServicePortDevice(propertyStore())->pathText(), "");
  link("usb-Orbelan_orbelan_usbcom-if00", "/dev/ttyACM5");
  EXPECT_EQ(buildDefaultServicePortDevice(propertyStore())->pathText(), "/dev/ttyACM5");
  // Each build looks the ServicePort profile up again, which names the missing profile.
  std::vector<std::string> paths;
  int missing = 0;
  for (const std::string& line : summaryLines()) {
    // rfind(prefix, 0) == 0 is a starts-with test. It picks out the DevicePath lines and the
    // missing-profile errors from the rest of the summary log.
    if (line.rfind("DevicePath: ", 0) == 0) paths.push_back(line);
    if (line.rfind("Error: Properties file missing profile with Name \"ServicePort\" @ ", 0) == 0) ++missing;
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"DevicePath: ", "DevicePath: /dev/ttyACM5"}));
  // Two builds, two missing-profile lines: the profile is looked up again on each call.
  EXPECT_EQ(missing, 2);
}

}  // namespace
}  // namespace zentup
