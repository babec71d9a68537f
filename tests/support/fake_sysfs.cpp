#include "support/fake_sysfs.h"

#include <algorithm>
#include <filesystem>

#include "support/temp_folder.h"

namespace zentup::test {
namespace fs = std::filesystem;

void addUsbSerialPort(const std::string& root, const std::string& usbPort, const std::string& serialNumber,
                      const std::string& ttyName) {
  const std::string usbPath = "devices/pci0000:00/usb1/" + usbPort;
  const std::string interfacePath = usbPath + "/" + usbPort + ":1.0";
  const fs::path usb = fs::path(root) / usbPath;
  fs::create_directories(fs::path(root) / interfacePath);
  writeFile((usb / "uevent").string(), "DEVTYPE=usb_device\n");
  if (!serialNumber.empty()) writeFile((usb / "serial").string(), serialNumber + "\n");
  writeFile((fs::path(root) / interfacePath / "uevent").string(), "DEVTYPE=usb_interface\n");
  const fs::path tty = fs::path(root) / "class/tty" / ttyName;
  fs::create_directories(tty);
  fs::create_directory_symlink("../../../" + interfacePath, tty / "device");
}

void addUsbHidNode(const std::string& root, const std::string& usbPort, const std::string& hidName) {
  const std::string interfacePath = "devices/pci0000:00/usb1/" + usbPort + "/" + usbPort + ":1.1";
  const std::string usbPath = "devices/pci0000:00/usb1/" + usbPort;
  fs::create_directories(fs::path(root) / interfacePath);
  writeFile((fs::path(root) / usbPath / "uevent").string(), "DEVTYPE=usb_device\n");
  writeFile((fs::path(root) / interfacePath / "uevent").string(), "DEVTYPE=usb_interface\n");
  const fs::path node = fs::path(root) / "class/hidraw" / hidName;
  fs::create_directories(node);
  fs::create_directory_symlink("../../../" + interfacePath, node / "device");
}

std::string sysfsTtyName(const std::string& devicePath) {
  std::string name = devicePath.rfind("/dev/", 0) == 0 ? devicePath.substr(5) : devicePath;
  std::replace(name.begin(), name.end(), '/', '!');
  return name;
}

}  // namespace zentup::test
