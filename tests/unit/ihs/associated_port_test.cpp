#include <gtest/gtest.h>

#include <filesystem>

#include "platform/usb_sysfs.h"
#include "support/temp_folder.h"

namespace zentup {
namespace {

namespace fs = std::filesystem;

// A device tree with a USB scanner whose interface carries ttyACM0, and a board serial port.
class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path root = temp_.path();
    const fs::path usb = root / "devices/pci0000:00/usb1/1-2";
    fs::create_directories(usb / "1-2:1.0");
    test::writeFile((usb / "uevent").string(), "DEVTYPE=usb_device\n");
    test::writeFile((usb / "serial").string(), "S/N 7300-ABC123\n");
    test::writeFile((usb / "1-2:1.0/uevent").string(), "DEVTYPE=usb_interface\n");
    fs::create_directories(root / "devices/platform/serial8250");
    for (const char* tty : {"ttyACM0", "ttyS0"}) fs::create_directories(root / "class/tty" / tty);
    fs::create_directory_symlink("../../../devices/pci0000:00/usb1/1-2/1-2:1.0", root / "class/tty/ttyACM0/device");
    fs::create_directory_symlink("../../../devices/platform/serial8250", root / "class/tty/ttyS0/device");
  }
  test::TempFolder temp_;
};

TEST_F(FakeSysfs, FindsTheTtyBySerialNumberOrDevicePath) {
  EXPECT_EQ(platform::ttyOfUsbDevice("7300-ABC123", temp_.path()), "/dev/ttyACM0");
  EXPECT_EQ(platform::ttyOfUsbDevice("usb1/1-2", temp_.path()), "/dev/ttyACM0");
  EXPECT_EQ(platform::ttyOfUsbDevice("", temp_.path()), "/dev/ttyACM0");
  EXPECT_EQ(platform::ttyOfUsbDevice("not-there", temp_.path()), "");
  // Texts longer than 31 characters are fine.
  EXPECT_EQ(platform::ttyOfUsbDevice("devices/pci0000:00/usb1/1-2", temp_.path()), "/dev/ttyACM0");
}

TEST_F(FakeSysfs, NoTreeGivesNothing) {
  EXPECT_EQ(platform::ttyOfUsbDevice("x", temp_.path() + "/missing"), "");
}

}  // namespace
}  // namespace zentup
