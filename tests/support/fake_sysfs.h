#pragma once
// A device tree (sysfs) of a test's own, for the lookup that finds a USB scanner's serial
// port by the serial number of its USB device. The program reads it where the environment
// variable ZENTUP_SYSFS_ROOT points.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentup::test {

// A USB device of a fake tree, at devices/pci0000:00/usb1/<usbPort>.
struct FakeUsbDevice {
  std::string usbPort;        // such as "1-4"
  std::string vendorId;       // four hex digits as the tree writes them, "5e7a"
  std::string productId;
  std::string serialNumber;   // no attribute when empty
  std::string manufacturer;   // no attribute when empty
  std::string product;        // no attribute when empty
};

// Adds the USB device with its uevent and id attributes.
void addUsbDevice(const std::string& root, const FakeUsbDevice& device);

// Adds a serial port class/tty/<ttyName> on interface `interfaceNumber` of the USB device
// (made with addUsbDevice first).
void addUsbTty(const std::string& root, const std::string& usbPort, int interfaceNumber, const std::string& ttyName);

// Adds a HID node class/hidraw/<hidName> on interface `interfaceNumber` of the USB device: the
// interface, its HID device with a report descriptor of one top-level collection per usage.
void addUsbHidraw(const std::string& root, const std::string& usbPort, int interfaceNumber, const std::string& hidName,
                  const std::vector<std::uint16_t>& usages);

// Adds a port of no USB device, class/tty/<name>, on a platform device; with a `type`
// attribute when one is given (0 is a phantom port of the serial driver).
void addBuiltInTty(const std::string& root, const std::string& name, std::optional<int> type);

// A report descriptor with one vendor-page top-level collection per usage.
std::vector<std::uint8_t> reportDescriptorOf(const std::vector<std::uint16_t>& usages);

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
