// The run lock on POSIX: lock files in a folder shared by every user, keyed by the USB device
// above a tty or hidraw node; and the exclusive opening of a serial port.

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/device_lock.h"
#include "platform/posix/unique_fd.h"
#include "platform/serial_port.h"
#include "support/fake_sysfs.h"
#include "support/scoped_environment.h"
#include "support/temp_folder.h"

namespace zentup::platform {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnvironment;
using test::TempFolder;

class LockFolder : public ::testing::Test {
 protected:
  std::string folder() const { return temp_.file("locks"); }
  mode_t modeOf(const std::string& path) const {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
  }

  TempFolder temp_;
  const ScopedEnvironment lockFolder_{"ZENTUP_LOCK_FOLDER", folder()};
};

TEST_F(LockFolder, OneHolderAtATimeAndFreeAgainOnRelease) {
  DeviceLock first;
  ASSERT_EQ(first.acquire("/dev/ttyACM0").status, DeviceLockStatus::Held);
  DeviceLock second;
  const DeviceLockAttempt taken = second.acquire("/dev/ttyACM0");
  EXPECT_EQ(taken.status, DeviceLockStatus::Taken);
  EXPECT_EQ(taken.holder, static_cast<unsigned long>(::getpid()));
  EXPECT_EQ(second.acquire("/dev/ttyACM1").status, DeviceLockStatus::Held) << "another device is free";
  first.release();
  EXPECT_EQ(DeviceLock().acquire("/dev/ttyACM0").status, DeviceLockStatus::Held);
}

// Whoever comes first makes the folder and the file; every other user must be able to take
// them, whatever the first one's umask.
TEST_F(LockFolder, FolderAndFileAreOpenToEveryUserWhateverTheUmask) {
  const mode_t previous = ::umask(077);
  DeviceLock lock;
  const DeviceLockAttempt attempt = lock.acquire("/dev/ttyUSB3");
  ::umask(previous);
  ASSERT_EQ(attempt.status, DeviceLockStatus::Held) << attempt.reason;
  EXPECT_EQ(modeOf(folder()), 01777u);
  ASSERT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
  EXPECT_EQ(modeOf(fs::directory_iterator(folder())->path().string()), 0666u);
}

TEST_F(LockFolder, LockFileThatIsASymbolicLinkIsNotFollowed) {
  fs::create_directories(folder());
  const std::string target = temp_.file("elsewhere");
  fs::create_symlink(target, folder() + "/" + deviceLockName("/dev/ttyS0") + ".lock");
  const DeviceLockAttempt attempt = DeviceLock().acquire("/dev/ttyS0");
  EXPECT_EQ(attempt.status, DeviceLockStatus::Unavailable);
  EXPECT_FALSE(fs::exists(target));
}

TEST(DeviceLockFolder, FolderThatCannotBeMadeLeavesTheLockUnavailable) {
  TempFolder temp;
  const ScopedEnvironment lockFolder("ZENTUP_LOCK_FOLDER", temp.file("missing/locks"));
  const DeviceLockAttempt attempt = DeviceLock().acquire("/dev/ttyS0");
  EXPECT_EQ(attempt.status, DeviceLockStatus::Unavailable);
  EXPECT_NE(attempt.reason.find("cannot create"), std::string::npos) << attempt.reason;
}

TEST(DeviceLockKey, UsbDeviceAboveTheNodeNamesTheScanner) {
  TempFolder temp;
  const std::string tree = temp.file("sys");
  test::addUsbSerialPort(tree, "1-4", "21347B0419", "ttyACM3");
  test::addUsbHidNode(tree, "1-4", "hidraw2");
  const ScopedEnvironment sysfsRoot("ZENTUP_SYSFS_ROOT", tree);
  const std::string tty = deviceLockKey("/dev/ttyACM3", false);
  const std::string hid = deviceLockKey("/dev/hidraw2", true);
  EXPECT_EQ(tty, fs::canonical(tree + "/devices/pci0000:00/usb1/1-4").string());
  EXPECT_EQ(hid, tty) << "the HID interface and the port of one scanner share one lock";
}

TEST(DeviceLockKey, WithoutAUsbDeviceATtyIsKeyedByItsRealPathAndAHidPathAsGiven) {
  TempFolder temp;
  const ScopedEnvironment sysfsRoot("ZENTUP_SYSFS_ROOT", temp.file("no-tree"));
  const std::string link = temp.file("scanner-port");
  fs::create_symlink("/dev/null", link);
  EXPECT_EQ(deviceLockKey(link, false), "/dev/null");
  EXPECT_EQ(deviceLockKey("virtual/scanner", true), "virtual/scanner");
  EXPECT_EQ(deviceLockKey(temp.file("gone"), false), temp.file("gone"));
}

// A pseudo-terminal pair; the peer keeps the port alive between openings.
class Pty : public ::testing::Test {
 protected:
  void SetUp() override {
    int peer = -1;
    int port = -1;
    char name[128] = {};
    ASSERT_EQ(::openpty(&peer, &port, name, nullptr, nullptr), 0);
    peer_.reset(peer);
    ::close(port);
    path_ = name;
  }

  UniqueFd peer_;
  std::string path_;
};

TEST_F(Pty, SecondOpeningOfAnOpenPortIsBusyAndTheFirstCloseLeavesNoExclusiveFlag) {
  SerialPort first;
  ASSERT_EQ(first.open(path_, SerialLine{}, ReadTiming::FirstByteThenWaiting).status, SerialOpenStatus::Opened);
  SerialPort second;
  const SerialOpenResult busy = second.open(path_, SerialLine{}, ReadTiming::FirstByteThenWaiting);
  EXPECT_EQ(busy.status, SerialOpenStatus::Busy);
  EXPECT_FALSE(second.isOpen());
  first.close();

  const UniqueFd plain(::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(plain.valid());
  int exclusive = -1;
  ASSERT_EQ(::ioctl(plain.get(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0) << "an unprivileged user's next opening would be refused";
  EXPECT_EQ(second.open(path_, SerialLine{}, ReadTiming::FirstByteThenWaiting).status, SerialOpenStatus::Opened);
}

}  // namespace
}  // namespace zentup::platform
