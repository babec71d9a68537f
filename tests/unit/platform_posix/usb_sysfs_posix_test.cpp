// The USB device above a hidraw node, found in a device tree of the test's own (ZENTUP_SYSFS_ROOT).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/usb_sysfs.h"
#include "support/scoped_environment.h"
#include "support/temp_folder.h"

namespace zentup {
namespace {

// A device tree with two scanners: 1-1 with two HID interfaces, 1-2 with one, and a HID
// node that is not on USB.
class UsbTree : public ::testing::Test {
 protected:
  // Two USB devices, three HID nodes under their interfaces, and hidraw3 under a platform folder
  // with no USB device above it.
  void SetUp() override {
    usbDevice("devices/pci0000:00/usb1/1-1");
    usbDevice("devices/pci0000:00/usb1/1-2");
    hidNode("hidraw0", "devices/pci0000:00/usb1/1-1/1-1:1.0");
    hidNode("hidraw1", "devices/pci0000:00/usb1/1-1/1-1:1.1");
    hidNode("hidraw2", "devices/pci0000:00/usb1/1-2/1-2:1.0");
    hidNode("hidraw3", "devices/platform/i2c-1");
  }

  // Tests point ZENTUP_SYSFS_ROOT at this folder.
  std::string root() const { return folder_.path(); }

  void writeUevent(const std::string& folder, const std::string& content) {
    std::filesystem::create_directories(folder_.file(folder));
    test::writeFile(folder_.file(folder + "/uevent"), content);
  }
  void usbDevice(const std::string& folder) { writeUevent(folder, "DEVTYPE=usb_device\n"); }
  // Builds the interface folder, a HID folder named with the node's digits (name.substr(6) drops
  // "hidraw", so "hidraw2" gives "2"), the node's folder with a "device" link back up to the HID
  // folder, and a class/hidraw entry linking into the devices tree. hidraw3's platform parent is
  // marked usb_interface too, but no usb_device folder lies above it.
  void hidNode(const std::string& name, const std::string& parent) {
    writeUevent(parent, "DEVTYPE=usb_interface\n");
    const std::string hid = parent + "/0003:5E7A:7C42.000" + name.substr(6);
    writeUevent(hid, "HID_ID=0003:00005E7A:00007C42\n");
    writeUevent(hid + "/hidraw/" + name, "MAJOR=240\n");
    std::filesystem::create_directory_symlink("../..", folder_.file(hid + "/hidraw/" + name + "/device"));
    std::filesystem::create_directories(folder_.file("class/hidraw"));
    // The target is relative to class/hidraw, so "../../" leads back to the tree's root.
    std::filesystem::create_directory_symlink("../../" + hid + "/hidraw/" + name,
                                              folder_.file("class/hidraw/" + name));
  }

  test::TempFolder folder_;
};

TEST_F(UsbTree, InterfacesOfOneScannerShareTheirUsbDevice) {
  const test::ScopedEnvironment tree("ZENTUP_SYSFS_ROOT", root());
  const std::string first = platform::usbDeviceOfHidNode("/dev/hidraw0");
  // Canonical, so links in the temporary path do not change the comparison.
  EXPECT_EQ(first, std::filesystem::canonical(folder_.file("devices/pci0000:00/usb1/1-1")).string());
  EXPECT_EQ(platform::usbDeviceOfHidNode("/dev/hidraw1"), first);
  const std::string second = platform::usbDeviceOfHidNode("/dev/hidraw2");
  EXPECT_FALSE(second.empty());
  EXPECT_NE(second, first);
}

// A node whose tree has no USB device, a node with no class entry (hidraw9), and an empty path all
// give an empty result.
TEST_F(UsbTree, UnresolvableNodesHaveNoUsbDevice) {
  const test::ScopedEnvironment tree("ZENTUP_SYSFS_ROOT", root());
  EXPECT_EQ(platform::usbDeviceOfHidNode("/dev/hidraw3"), "");
  EXPECT_EQ(platform::usbDeviceOfHidNode("/dev/hidraw9"), "");
  EXPECT_EQ(platform::usbDeviceOfHidNode(""), "");
}

}  // namespace
}  // namespace zentup
