#pragma once
// Where a HID node or a serial port sits in the USB device tree.

#include <string>

namespace zentup::platform {

// The root of the device tree: "/sys", or the folder that the environment variable
// ZENTUP_SYSFS_ROOT names when it is set (tests, demonstrations without the hardware).
std::string sysfsRoot();

// The device-tree path of the USB device that owns the HID node at `hidPath`
// (/dev/hidrawN): <sysfsRoot>/class/hidraw/hidrawN/device resolved and walked up to the
// first node whose uevent says DEVTYPE=usb_device. Empty when it cannot be resolved.
std::string usbDeviceOfHidNode(const std::string& hidPath, const std::string& treeRoot = sysfsRoot());

// The device path of the first tty, in name order, whose USB device's serial number (its
// `serial` attribute) is exactly `serialNumber`: /dev/ followed by the tty's name, in which
// the device tree writes "!" for each "/" (pts!3 is /dev/pts/3). Empty when none is, and
// for an empty serial number.
std::string ttyOfUsbDevice(const std::string& serialNumber, const std::string& treeRoot = sysfsRoot());

}  // namespace zentup::platform
