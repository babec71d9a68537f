#pragma once
// Where a HID node sits in the USB device tree.

#include <string>

namespace zentup::platform {

// The device-tree path of the USB device that owns the HID node at `hidPath`
// (/dev/hidrawN): <sysfsRoot>/class/hidraw/hidrawN/device resolved and walked up to the
// first node whose uevent says DEVTYPE=usb_device. Empty when it cannot be resolved.
// `sysfsRoot` is "/sys" except in tests.
std::string usbDeviceOfHidNode(const std::string& hidPath, const std::string& sysfsRoot = "/sys");

// The device path (/dev/ttyXXX) of the first tty, in name order, whose USB device's
// device-tree path or serial number contains `text` (an empty text matches any tty on a USB
// device). Empty when none does. `sysfsRoot` is "/sys" except in tests.
std::string ttyOfUsbDevice(const std::string& text, const std::string& sysfsRoot = "/sys");

}  // namespace zentup::platform
