// The machine's devices as the device tree and the serial-device list show them: USB devices
// with their ids, the serial ports and HID interfaces on them with their interface numbers and
// usages, and the ports of no USB device that have a real port behind them. Entries the tree
// cannot give whole are left out without failing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/device_inventory.h"
#include "support/fake_sysfs.h"
#include "support/scoped_environment.h"
#include "support/temp_folder.h"

namespace zentup::platform {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class DeviceInventoryPosix : public ::testing::Test {
 protected:
  DeviceInventoryPosix()
      : tree_("ZENTUP_SYSFS_ROOT", temp_.file("sys")), byId_("ZENTUP_SERIAL_BY_ID", temp_.file("by-id")) {
    fs::create_directories(temp_.file("sys"));
    fs::create_directories(temp_.file("by-id"));
  }

  std::string sys() const { return temp_.file("sys"); }
  void listAs(const std::string& name, const std::string& target) {
    fs::create_symlink(target, fs::path(temp_.file("by-id")) / name);
  }

  test::TempFolder temp_;
  test::ScopedEnvironment tree_;
  test::ScopedEnvironment byId_;
};

Names portsOf(const DeviceInventory& inventory) {
  Names ports;
  for (const SerialPortFacts& port : inventory.serialPorts) ports.push_back(port.port);
  return ports;
}

TEST_F(DeviceInventoryPosix, ReadsAUsbOemScannerWithItsServicePort) {
  test::addUsbDevice(sys(), {"1-4", "5e7a", "7a73", "21347B0419", "Orbelan", "7300q LT"});
  test::addUsbHidraw(sys(), "1-4", 0, "hidraw0", {0x4B00});
  test::addUsbHidraw(sys(), "1-4", 1, "hidraw1", {0xA000});
  test::addUsbTty(sys(), "1-4", 2, "ttyACM0");
  listAs("usb-Orbelan_7300q_LT_21347B0419-if02", "/dev/ttyACM0");

  const DeviceInventory inventory = readDeviceInventory();
  ASSERT_EQ(inventory.usbDevices.size(), 1u);
  const UsbDeviceFacts& usb = inventory.usbDevices[0];
  EXPECT_EQ(usb.vendorId, 0x5E7A);
  EXPECT_EQ(usb.productId, 0x7A73);
  EXPECT_EQ(usb.serialNumber, "21347B0419");
  EXPECT_EQ(usb.manufacturer, "Orbelan");
  EXPECT_EQ(usb.product, "7300q LT");
  ASSERT_EQ(inventory.hidInterfaces.size(), 2u);
  EXPECT_EQ(inventory.hidInterfaces[0].path, "/dev/hidraw0");
  EXPECT_EQ(inventory.hidInterfaces[0].usages, std::vector<std::uint16_t>{0x4B00});
  EXPECT_EQ(inventory.hidInterfaces[1].interfaceNumber, 1);
  EXPECT_EQ(inventory.hidInterfaces[1].usbDeviceKey, usb.key);
  ASSERT_EQ(inventory.serialPorts.size(), 1u);
  EXPECT_EQ(inventory.serialPorts[0].port, "/dev/ttyACM0");
  EXPECT_EQ(inventory.serialPorts[0].interfaceNumber, 2);
  EXPECT_EQ(inventory.serialPorts[0].usbDeviceKey, usb.key);
  EXPECT_EQ(inventory.serialPorts[0].listedName, "usb-Orbelan_7300q_LT_21347B0419-if02");
}

TEST_F(DeviceInventoryPosix, ListsBuiltInPortsOnlyWithARealPortBehindThem) {
  test::addBuiltInTty(sys(), "ttyS0", 4);
  test::addBuiltInTty(sys(), "ttyS1", 0);
  test::addBuiltInTty(sys(), "ttyAMA0", std::nullopt);
  fs::create_directories(fs::path(sys()) / "class/tty/tty0");  // a console: no device
  EXPECT_EQ(portsOf(readDeviceInventory()), (Names{"/dev/ttyAMA0", "/dev/ttyS0"}));
}

TEST_F(DeviceInventoryPosix, LeavesOutWhatTheTreeCannotGiveWhole) {
  test::addUsbDevice(sys(), {"1-5", "7e11", "0232", "", "", ""});
  test::addUsbTty(sys(), "1-5", 0, "ttyUSB0");
  // A tty whose device link leads nowhere, a USB device without ids, a HID node without a
  // report descriptor, a HID node of no USB device.
  fs::create_directories(fs::path(sys()) / "class/tty/ttyACM7");
  fs::create_directory_symlink("../../../devices/gone", fs::path(sys()) / "class/tty/ttyACM7/device");
  test::addUsbDevice(sys(), {"1-6", "", "", "X", "", ""});
  test::addUsbTty(sys(), "1-6", 0, "ttyACM8");
  test::addUsbDevice(sys(), {"1-7", "5e7a", "7a73", "", "", ""});
  test::addUsbHidraw(sys(), "1-7", 0, "hidraw4", {});
  fs::create_directories(fs::path(sys()) / "devices/virtual/misc/uhid/0003:0001");
  fs::create_directories(fs::path(sys()) / "class/hidraw/hidraw5");
  fs::create_directory_symlink("../../../devices/virtual/misc/uhid/0003:0001",
                               fs::path(sys()) / "class/hidraw/hidraw5/device");

  const DeviceInventory inventory = readDeviceInventory();
  EXPECT_EQ(portsOf(inventory), Names{"/dev/ttyUSB0"});
  EXPECT_TRUE(inventory.hidInterfaces.empty());
  ASSERT_EQ(inventory.usbDevices.size(), 1u);
  EXPECT_EQ(inventory.usbDevices[0].vendorId, 0x7E11);
  EXPECT_EQ(inventory.usbDevices[0].serialNumber, "");
}

TEST_F(DeviceInventoryPosix, AMissingTreeGivesEmptyLists) {
  const test::ScopedEnvironment missing("ZENTUP_SYSFS_ROOT", temp_.file("no-tree"));
  const DeviceInventory inventory = readDeviceInventory();
  EXPECT_TRUE(inventory.usbDevices.empty());
  EXPECT_TRUE(inventory.serialPorts.empty());
  EXPECT_TRUE(inventory.hidInterfaces.empty());
}

}  // namespace
}  // namespace zentup::platform
