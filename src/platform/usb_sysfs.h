#pragma once
// Where a HID node sits in the USB device tree, and which serial port belongs to a USB
// scanner. POSIX reads the device tree under /sys (posix/usb_sysfs_posix.cpp); Windows reads
// the registry's Enum\USB tree and the device setup list (win32/usb_tree_win32.cpp), where
// `sysfsRoot` plays no part.

#include <string>

namespace zentup::platform {

// The device-tree path of the USB device that owns the HID node at `hidPath`
// (/dev/hidrawN): <sysfsRoot>/class/hidraw/hidrawN/device resolved and walked up to the
// first node whose uevent says DEVTYPE=usb_device. Empty when it cannot be resolved.
// `sysfsRoot` is "/sys" except in tests.
// Windows: the name of the USB device instance under
// HKLM\SYSTEM\CurrentControlSet\Enum\USB\<second "#" part of the path, upper case> whose
// "ParentIdPrefix" begins the path's third "#" part, without its last "&" part (see
// windows_device_ids.h); empty when the path has fewer than three parts or none matches.
std::string usbDeviceOfHidNode(const std::string& hidPath, const std::string& sysfsRoot = "/sys");

// The device path (/dev/ttyXXX) of the first tty, in name order, whose USB device's
// device-tree path or serial number contains `text` (an empty text matches any tty on a USB
// device). Empty when none does. `sysfsRoot` is "/sys" except in tests.
// Windows: the friendly name (such as "USB Serial Device (COM7)") of the first present device,
// of all setup classes, whose parent's device instance id has `text` as its whole last part
// (after the last backslash); empty for a text shorter than four characters or when no
// device matches.
std::string ttyOfUsbDevice(const std::string& text, const std::string& sysfsRoot = "/sys");

}  // namespace zentup::platform
