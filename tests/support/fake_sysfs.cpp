/*
 * Builds a fake sysfs tree under a given root out of plain files and relative symlinks. It makes
 * USB device folders with uevent and id attributes, interface folders beneath them, and class/tty
 * or class/hidraw entries whose device link points back at an interface or HID device. addUsbTty
 * and addUsbHidraw only add interfaces below an existing device, so addUsbDevice comes first for
 * that port; addUsbSerialPort and addUsbHidNode build the device and the interface in one call.
 * reportDescriptorOf supplies the bytes written as a HID device's report_descriptor.
 */
#include "support/fake_sysfs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "support/temp_folder.h"

namespace zentup::test {
namespace fs = std::filesystem;

void addUsbSerialPort(const std::string& root, const std::string& usbPort, const std::string& serialNumber,
                      const std::string& ttyName) {
  // For usbPort 1-4 the device folder is devices/pci0000:00/usb1/1-4 and its first interface is
  // 1-4:1.0.
  const std::string usbPath = "devices/pci0000:00/usb1/" + usbPort;
  const std::string interfacePath = usbPath + "/" + usbPort + ":1.0";
  const fs::path usb = fs::path(root) / usbPath;
  fs::create_directories(fs::path(root) / interfacePath);
  writeFile((usb / "uevent").string(), "DEVTYPE=usb_device\n");
  if (!serialNumber.empty()) writeFile((usb / "serial").string(), serialNumber + "\n");
  writeFile((fs::path(root) / interfacePath / "uevent").string(), "DEVTYPE=usb_interface\n");
  const fs::path tty = fs::path(root) / "class/tty" / ttyName;
  fs::create_directories(tty);
  // class/tty/<name>/device sits three levels below root, so ../../../ climbs back to root before
  // the link descends to the interface.
  fs::create_directory_symlink("../../../" + interfacePath, tty / "device");
}

void addUsbHidNode(const std::string& root, const std::string& usbPort, const std::string& hidName) {
  const std::string interfacePath = "devices/pci0000:00/usb1/" + usbPort + "/" + usbPort + ":1.1";
  const std::string usbPath = "devices/pci0000:00/usb1/" + usbPort;
  fs::create_directories(fs::path(root) / interfacePath);
  // The device's uevent is written again even when addUsbSerialPort made it, with the same text;
  // no serial attribute is added here.
  writeFile((fs::path(root) / usbPath / "uevent").string(), "DEVTYPE=usb_device\n");
  writeFile((fs::path(root) / interfacePath / "uevent").string(), "DEVTYPE=usb_interface\n");
  const fs::path node = fs::path(root) / "class/hidraw" / hidName;
  fs::create_directories(node);
  fs::create_directory_symlink("../../../" + interfacePath, node / "device");
}

namespace {

std::string usbDevicePath(const std::string& usbPort) { return "devices/pci0000:00/usb1/" + usbPort; }

// The interface node of a USB device, with its number; its path from the tree's root.
std::string addUsbInterface(const std::string& root, const std::string& usbPort, int interfaceNumber) {
  const std::string path = usbDevicePath(usbPort) + "/" + usbPort + ":1." + std::to_string(interfaceNumber);
  fs::create_directories(fs::path(root) / path);
  writeFile((fs::path(root) / path / "uevent").string(), "DEVTYPE=usb_interface\n");
  // Three chars hold two hex digits and the terminator: interface 1 is written as 01, and snprintf
  // cuts 256 to "10".
  char number[3];
  std::snprintf(number, sizeof number, "%02x", interfaceNumber);
  writeFile((fs::path(root) / path / "bInterfaceNumber").string(), std::string(number) + "\n");
  return path;
}

void addClassEntry(const std::string& root, const std::string& deviceClass, const std::string& name,
                   const std::string& devicePath) {
  const fs::path entry = fs::path(root) / "class" / deviceClass / name;
  fs::create_directories(entry);
  fs::create_directory_symlink("../../../" + devicePath, entry / "device");
}

void writeAttribute(const fs::path& file, const std::string& value) {
  // An empty value writes no file at all, so the attribute is absent rather than an empty line.
  if (!value.empty()) writeFile(file.string(), value + "\n");
}

}  // namespace

void addUsbDevice(const std::string& root, const FakeUsbDevice& device) {
  const fs::path usb = fs::path(root) / usbDevicePath(device.usbPort);
  fs::create_directories(usb);
  writeFile((usb / "uevent").string(), "DEVTYPE=usb_device\n");
  writeAttribute(usb / "idVendor", device.vendorId);
  writeAttribute(usb / "idProduct", device.productId);
  writeAttribute(usb / "serial", device.serialNumber);
  writeAttribute(usb / "manufacturer", device.manufacturer);
  writeAttribute(usb / "product", device.product);
}

void addUsbTty(const std::string& root, const std::string& usbPort, int interfaceNumber, const std::string& ttyName) {
  addClassEntry(root, "tty", ttyName, addUsbInterface(root, usbPort, interfaceNumber));
}

void addUsbHidraw(const std::string& root, const std::string& usbPort, int interfaceNumber, const std::string& hidName,
                  const std::vector<std::uint16_t>& usages) {
  // The HID device folder lies inside the interface folder, named by a fixed prefix followed by
  // hidName.
  const std::string hidDevice = addUsbInterface(root, usbPort, interfaceNumber) + "/0003:5E7A:0001." + hidName;
  fs::create_directories(fs::path(root) / hidDevice);
  const std::vector<std::uint8_t> descriptor = reportDescriptorOf(usages);
  // The descriptor bytes are copied one for one into the string, so the file holds the raw binary
  // descriptor.
  writeFile((fs::path(root) / hidDevice / "report_descriptor").string(), std::string(descriptor.begin(), descriptor.end()));
  addClassEntry(root, "hidraw", hidName, hidDevice);
}

void addBuiltInTty(const std::string& root, const std::string& name, std::optional<int> type) {
  // This path has no USB device or interface folders, and no uevent files are written for the
  // port.
  const std::string device = "devices/platform/serial8250/tty/" + name;
  fs::create_directories(fs::path(root) / device);
  addClassEntry(root, "tty", name, device);
  // With type 0 the file holds "0" and a newline; with no type no file is written.
  if (type) writeFile((fs::path(root) / "class/tty" / name / "type").string(), std::to_string(*type) + "\n");
}

std::vector<std::uint8_t> reportDescriptorOf(const std::vector<std::uint16_t>& usages) {
  std::vector<std::uint8_t> bytes;
  for (const std::uint16_t usage : usages) {
    // Each usage adds 22 bytes, with its low byte first: usage 0x0102 gives 0x0A, 0x02, 0x01. An
    // empty list gives an empty descriptor.
    const std::vector<std::uint8_t> collection = {
        0x06, 0x00, 0xFF,                                                                 // usage page FF00
        0x0A, static_cast<std::uint8_t>(usage & 0xFF), static_cast<std::uint8_t>(usage >> 8),  // usage
        0xA1, 0x01,                                                                       // collection
        0x09, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02,     // an input report
        0xC0};                                                                            // end collection
    bytes.insert(bytes.end(), collection.begin(), collection.end());
  }
  return bytes;
}

std::string sysfsTtyName(const std::string& devicePath) {
  // Only a leading /dev/ is cut: /dev/ttyUSB0 gives ttyUSB0, pts/3 becomes pts!3, and /tmp/x
  // becomes !tmp!x.
  std::string name = devicePath.rfind("/dev/", 0) == 0 ? devicePath.substr(5) : devicePath;
  std::replace(name.begin(), name.end(), '/', '!');
  return name;
}

}  // namespace zentup::test
