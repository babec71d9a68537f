#include <gtest/gtest.h>

#include <filesystem>

#include "ihs/identity.h"
#include "platform/usb_sysfs.h"
#include "support/fake_sysfs.h"
#include "support/scoped_environment.h"
#include "support/temp_folder.h"

namespace zentup {
namespace {

namespace fs = std::filesystem;

// A device tree with a USB scanner whose interface carries ttyACM0, a board serial port,
// and a second USB device with a short serial number whose port sits under /dev/pts.
class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path root = temp_.path();
    test::addUsbSerialPort(temp_.path(), "1-2", "7300-ABC123", "ttyACM0");
    test::addUsbSerialPort(temp_.path(), "1-3", "ABC", "pts!4");
    fs::create_directories(root / "devices/platform/serial8250");
    fs::create_directories(root / "class/tty/ttyS0");
    fs::create_directory_symlink("../../../devices/platform/serial8250", root / "class/tty/ttyS0/device");
  }
  test::TempFolder temp_;
};

TEST_F(FakeSysfs, FindsTheTtyWhoseUsbSerialNumberIsExactlyTheText) {
  const test::ScopedEnvironment tree("ZENTUP_SYSFS_ROOT", temp_.path());
  EXPECT_EQ(platform::servicePortOfUsbDevice("7300-ABC123"), "/dev/ttyACM0");
  EXPECT_EQ(platform::servicePortOfUsbDevice("ABC"), "/dev/pts/4") << "the tree writes ! for /";
  // Neither a part of a serial number, nor the device's place in the tree, nor nothing at all.
  for (const char* text : {"", "7300", "ABC123", "7300-ABC1234", "usb1/1-2", "devices/pci0000:00/usb1/1-2",
                           "not-there"}) {
    EXPECT_EQ(platform::servicePortOfUsbDevice(text), "") << text;
  }
}

TEST_F(FakeSysfs, NoTreeGivesNothing) {
  const test::ScopedEnvironment tree("ZENTUP_SYSFS_ROOT", temp_.path() + "/missing");
  EXPECT_EQ(platform::servicePortOfUsbDevice("7300-ABC123"), "");
}

TEST_F(FakeSysfs, AssociatedPortNeedsASerialNumberOfFourCharactersOrMore) {
  const test::ScopedEnvironment tree("ZENTUP_SYSFS_ROOT", temp_.path());
  EXPECT_EQ(AssociatedPortFind("7300-ABC123"), "/dev/ttyACM0");
  EXPECT_EQ(AssociatedPortFind("ABC"), "");
  EXPECT_EQ(AssociatedPortFind(""), "");
}

}  // namespace
}  // namespace zentup
