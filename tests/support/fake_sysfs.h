#pragma once
// A device tree (sysfs) of a test's own, for the lookup that finds a USB scanner's serial
// port by the serial number of its USB device. The program reads it where the environment
// variable ZENTUP_SYSFS_ROOT points.

#include <string>

namespace zentup::test {

// Adds under `root` a USB device at devices/pci0000:00/usb1/<usbPort> with the serial
// number (no serial attribute when it is empty), and a serial port on its first interface
// listed as class/tty/<ttyName>.
void addUsbSerialPort(const std::string& root, const std::string& usbPort, const std::string& serialNumber,
                      const std::string& ttyName);

// Adds under `root` a HID node class/hidraw/<hidName> on an interface of the USB device at
// devices/pci0000:00/usb1/<usbPort> (made when missing, without a serial number): a scanner's
// HID interface beside the serial port addUsbSerialPort puts on the same USB device.
void addUsbHidNode(const std::string& root, const std::string& usbPort, const std::string& hidName);

// A tty's name in the device tree, which writes "!" for "/": /dev/pts/3 is pts!3.
std::string sysfsTtyName(const std::string& devicePath);

}  // namespace zentup::test
