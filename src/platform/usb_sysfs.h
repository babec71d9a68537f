#pragma once
// Where a HID node or a serial port sits in the USB device tree. POSIX reads the device tree
// under /sys, or under the folder that the environment variable ZENTUP_SYSFS_ROOT names when
// it is set (tests, demonstrations without the hardware) (posix/usb_sysfs_posix.cpp); Windows
// reads the registry's Enum\USB tree and the device setup list (win32/usb_tree_win32.cpp).

#include <string>

namespace zentup::platform {

// The device-tree path of the USB device that owns the HID node at `hidPath`
// (/dev/hidrawN): <tree>/class/hidraw/hidrawN/device resolved and walked up to the
// first node whose uevent says DEVTYPE=usb_device. Empty when it cannot be resolved.
// Windows: the name of the USB device instance under
// HKLM\SYSTEM\CurrentControlSet\Enum\USB\<second "#" part of the path, upper case> whose
// "ParentIdPrefix" begins the path's third "#" part, without its last "&" part (see
// windows_device_ids.h); empty when the path has fewer than three parts or none matches.
std::string usbDeviceOfHidNode(const std::string& hidPath);

// The device-tree path of the USB device above the tty at `ttyPath` (/dev/ttyACM0, or
// /dev/pts/3, whose node the device tree names pts!3): <tree>/class/tty/<name>/device
// resolved and walked up to the first node whose uevent says DEVTYPE=usb_device. Empty when
// it cannot be resolved (a built-in port, a pseudo-terminal of no device).
// Windows: ports are not traced to their USB device here; always empty.
std::string usbDeviceOfTty(const std::string& ttyPath);

// The serial port of the USB device whose serial number is `serialNumber` (a scanner's
// ServicePort), as a port is opened; empty when there is none, and for an empty serial number.
// POSIX: the first tty, in name order, whose USB device's `serial` attribute is exactly the
// serial number: /dev/ followed by the tty's name, in which the device tree writes "!" for
// each "/" (pts!3 is /dev/pts/3).
// Windows: "COM" and the digits that follow the first "COM" of the friendly name (such as
// "USB Serial Device (COM7)") of the first present device, of all setup classes, whose
// parent's device instance id has `serialNumber` as its whole last part (after the last
// backslash); empty when no device matches or its name names no numbered COM port.
std::string servicePortOfUsbDevice(const std::string& serialNumber);

}  // namespace zentup::platform
