// The run lock on POSIX: lock files in a folder of root and the scanners' group, keyed by the
// USB device above a tty or hidraw node, which no outsider can take, hold, block or redirect;
// and the exclusive opening of a serial port.

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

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

// Each test gets its own temporary folder and points ZENTUP_LOCK_FOLDER at its "locks" subfolder,
// so no lock made here touches the system's lock folder.
class LockFolder : public ::testing::Test {
 protected:
  std::string folder() const { return temp_.file("locks"); }
  // Keeps the setgid, setuid and sticky bits as well as the permissions, so 03770 can be compared
  // whole. The stat result is not checked, so a missing path reads as mode 0 from the zeroed
  // struct.
  mode_t modeOf(const std::string& path) const {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
  }

  TempFolder temp_;
  // Must stay declared after temp_: members are built in declaration order, and folder() reads
  // temp_ while this initializer runs.
  const ScopedEnvironment lockFolder_{"ZENTUP_LOCK_FOLDER", folder()};
};

// Two DeviceLock objects in one process exclude each other, so the lock belongs to the object, not
// to the process.
TEST_F(LockFolder, OneHolderAtATimeAndFreeAgainOnRelease) {
  DeviceLock first;
  ASSERT_EQ(first.acquire("/dev/ttyACM0").status, DeviceLockStatus::Held);
  DeviceLock second;
  const DeviceLockAttempt taken = second.acquire("/dev/ttyACM0");
  EXPECT_EQ(taken.status, DeviceLockStatus::Taken);
  // The holder is this process's own id, because the first lock was taken here.
  EXPECT_EQ(taken.holder, static_cast<unsigned long>(::getpid()));
  EXPECT_EQ(second.acquire("/dev/ttyACM1").status, DeviceLockStatus::Held) << "another device is free";
  first.release();
  // A fresh temporary object gets the lock once release() has let it go.
  EXPECT_EQ(DeviceLock().acquire("/dev/ttyACM0").status, DeviceLockStatus::Held);
}

// Root makes the folder as the package does (setgid and sticky, for root and the scanners'
// group, nothing for others) and the files for root and the group, whatever its umask.
TEST_F(LockFolder, FolderAndFileAreForRootAndTheScannersGroupWhateverTheUmask) {
  if (::geteuid() != 0) GTEST_SKIP() << "root makes the folder";
  // With umask 077 every group bit of a default mode would be dropped; the 0660 and 03770 expected
  // below hold only if acquire sets the modes itself.
  const mode_t previous = ::umask(077);
  DeviceLock lock;
  const DeviceLockAttempt attempt = lock.acquire("/dev/ttyUSB3");
  ::umask(previous);
  ASSERT_EQ(attempt.status, DeviceLockStatus::Held) << attempt.reason;
  // The group checks run only where a plugdev group exists on this machine.
  if (::getgrnam("plugdev") != nullptr) {
    // 03770 is setgid (02000) plus sticky (01000) plus rwx for owner and group (0770), with
    // nothing for others.
    EXPECT_EQ(modeOf(folder()), 03770u);
    struct stat info {};
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, ::getgrnam("plugdev")->gr_gid);
  }
  // The folder holds exactly one entry, the lock file.
  ASSERT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
  EXPECT_EQ(modeOf(fs::directory_iterator(folder())->path().string()), 0660u);
}

// What an outsider may have put in the lock's place: root removes it and takes a file of its own.
TEST_F(LockFolder, RootReplacesALinkOrAnOutsidersFileByItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and another user";
  fs::create_directories(folder());
  ::chmod(folder().c_str(), 01777);
  const std::string target = temp_.file("elsewhere");
  // The lock file path is the folder, the device's lock name and ".lock", rebuilt here so the test
  // can put things at it first.
  const std::string lockFile = folder() + "/" + deviceLockName("/dev/ttyS0") + ".lock";
  fs::create_symlink(target, lockFile);
  DeviceLock first;
  EXPECT_EQ(first.acquire("/dev/ttyS0").status, DeviceLockStatus::Held);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::is_symlink(lockFile));
  first.release();

  // An outsider's file, held by the outsider: no lock of anyone's.
  fs::remove(lockFile);
  // O_EXCL fails if anything is left at the path, so the planted file is surely new.
  UniqueFd planted(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
  ASSERT_TRUE(planted.valid());
  // Hands the file to uid and gid 65534, a user other than root.
  ASSERT_EQ(::fchown(planted.get(), 65534, 65534), 0);
  // The outsider holds an exclusive flock; the Held below shows root does not wait on or share
  // that file but replaces it.
  ASSERT_EQ(::flock(planted.get(), LOCK_EX | LOCK_NB), 0);
  DeviceLock second;
  EXPECT_EQ(second.acquire("/dev/ttyS0").status, DeviceLockStatus::Held);
  struct stat info {};
  ASSERT_EQ(::stat(lockFile.c_str(), &info), 0);
  // After acquire the file at the path belongs to root.
  EXPECT_EQ(info.st_uid, 0u);
  // A further lock finds the one just taken, so the replacement is the single lock for this
  // device.
  EXPECT_EQ(DeviceLock().acquire("/dev/ttyS0").status, DeviceLockStatus::Taken) << "one lock, not two";
}

// A folder another user could steer is never used.
TEST_F(LockFolder, AFolderOthersCanSteerIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and another user";
  // A case names itself for failure messages and makes the hostile thing at the lock folder's
  // path.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  const std::vector<Case> cases = {
      {"a link to a folder", [&](const std::string& path) {
         fs::create_directories(temp_.file("theirs"));
         fs::create_symlink(temp_.file("theirs"), path);
       }},
      {"another user's folder", [](const std::string& path) {
         fs::create_directories(path);
         // An ASSERT here returns only from the lambda, not from the test, so the loop still tries
         // the case.
         ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
       }},
      {"writable by everyone, not sticky", [](const std::string& path) {
         fs::create_directories(path);
         ::chmod(path.c_str(), 0777);
       }},
  };
  for (const Case& c : cases) {
    // Each case starts from nothing, so what one case made cannot decide the next.
    fs::remove_all(folder());
    fs::remove_all(temp_.file("theirs"));
    c.make(folder());
    const DeviceLockAttempt attempt = DeviceLock().acquire("/dev/ttyS0");
    EXPECT_EQ(attempt.status, DeviceLockStatus::Unavailable) << c.name;
    EXPECT_FALSE(attempt.reason.empty()) << c.name;
    // Nothing was written through the link into the other user's folder.
    EXPECT_FALSE(fs::exists(temp_.file("theirs") + "/" + deviceLockName("/dev/ttyS0") + ".lock")) << c.name;
  }
}

TEST(DeviceLockFolder, FolderThatCannotBeMadeLeavesTheLockUnavailable) {
  TempFolder temp;
  // The parent "missing" does not exist, and acquire does not create it, so the folder cannot be
  // opened.
  const ScopedEnvironment lockFolder("ZENTUP_LOCK_FOLDER", temp.file("missing/locks"));
  const DeviceLockAttempt attempt = DeviceLock().acquire("/dev/ttyS0");
  EXPECT_EQ(attempt.status, DeviceLockStatus::Unavailable);
  EXPECT_NE(attempt.reason.find("cannot open"), std::string::npos) << attempt.reason;
}

// A fake sysfs tree holds both a tty and a hidraw node under USB device 1-4, as one scanner shows
// them.
TEST(DeviceLockKey, UsbDeviceAboveTheNodeNamesTheScanner) {
  TempFolder temp;
  const std::string tree = temp.file("sys");
  test::addUsbSerialPort(tree, "1-4", "21347B0419", "ttyACM3");
  test::addUsbHidNode(tree, "1-4", "hidraw2");
  const ScopedEnvironment sysfsRoot("ZENTUP_SYSFS_ROOT", tree);
  const std::string tty = deviceLockKey("/dev/ttyACM3", false);
  const std::string hid = deviceLockKey("/dev/hidraw2", true);
  // The key is the canonical path of the USB device's folder, so links inside the temporary tree
  // still give one key.
  EXPECT_EQ(tty, fs::canonical(tree + "/devices/pci0000:00/usb1/1-4").string());
  EXPECT_EQ(hid, tty) << "the HID interface and the port of one scanner share one lock";
}

// The sysfs root is a missing folder, so no USB device is found and only the fallbacks are tested.
TEST(DeviceLockKey, WithoutAUsbDeviceATtyIsKeyedByItsRealPathAndAHidPathAsGiven) {
  TempFolder temp;
  const ScopedEnvironment sysfsRoot("ZENTUP_SYSFS_ROOT", temp.file("no-tree"));
  const std::string link = temp.file("scanner-port");
  fs::create_symlink("/dev/null", link);
  // A tty path is resolved through its links, here to /dev/null.
  EXPECT_EQ(deviceLockKey(link, false), "/dev/null");
  EXPECT_EQ(deviceLockKey("virtual/scanner", true), "virtual/scanner");
  // A tty path that cannot be resolved is kept as given.
  EXPECT_EQ(deviceLockKey(temp.file("gone"), false), temp.file("gone"));
}

// A pseudo-terminal pair; the peer keeps the port alive between openings.
class Pty : public ::testing::Test {
 protected:
  // openpty gives the controlling side (kept as peer_) and the port side, whose descriptor is
  // closed at once; only its name is kept, and the open peer keeps the port openable by that name.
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

// The test expects a SerialPort to open its port exclusively and to clear that flag on close, so
// later plain openings are not refused.
TEST_F(Pty, SecondOpeningOfAnOpenPortIsBusyAndTheFirstCloseLeavesNoExclusiveFlag) {
  SerialPort first;
  ASSERT_EQ(first.open(path_, SerialLine{}, ReadTiming::FirstByteThenWaiting).status, SerialOpenStatus::Opened);
  SerialPort second;
  const SerialOpenResult busy = second.open(path_, SerialLine{}, ReadTiming::FirstByteThenWaiting);
  EXPECT_EQ(busy.status, SerialOpenStatus::Busy);
  EXPECT_FALSE(second.isOpen());
  first.close();

  // O_NOCTTY keeps the port from becoming this process's controlling terminal.
  const UniqueFd plain(::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(plain.valid());
  int exclusive = -1;
  // TIOCGEXCL reads whether the port is still in exclusive mode.
  ASSERT_EQ(::ioctl(plain.get(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0) << "an unprivileged user's next opening would be refused";
  // The same object that was refused as Busy can open the port once it is free.
  EXPECT_EQ(second.open(path_, SerialLine{}, ReadTiming::FirstByteThenWaiting).status, SerialOpenStatus::Opened);
}

}  // namespace
}  // namespace zentup::platform
