#pragma once
// Reading the device tree (sysfs): where it is, and the USB device above one of its nodes.

#include <filesystem>
#include <string>

namespace zentup::platform {

// The root of the device tree: "/sys", or the folder that ZENTUP_SYSFS_ROOT names.
std::string sysfsRoot();

// The USB device above a device-tree node: the first ancestor (or the node itself) whose
// uevent says DEVTYPE=usb_device; empty when none is below the root.
std::filesystem::path usbDeviceAbove(std::filesystem::path node, const std::filesystem::path& root);

// The device path of a tty named in the device tree, which cannot hold a "/" in a name and
// writes "!" for it: pts!3 is /dev/pts/3.
std::string devicePathOfTtyName(std::string name);

// The first line of a small attribute file, without its newline; empty when unreadable.
std::string firstLineOf(const std::filesystem::path& file);

}  // namespace zentup::platform
