#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_inventory.h"
#include "platform/hid_report_descriptor.h"
#include "platform/posix/sysfs_tree.h"
#include "platform/serial_devices.h"

namespace zentup::platform {

namespace {

namespace fs = std::filesystem;

// A report descriptor is at most 4096 bytes (HID_MAX_DESCRIPTOR_SIZE).
constexpr std::streamsize kLongestReportDescriptor = 4096;

std::vector<std::string> sortedEntryNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    names.push_back(entry->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A hexadecimal id attribute (idVendor "5e7a"); none when it is missing or not four digits.
std::optional<std::uint16_t> hexIdOf(const fs::path& file) {
  const std::string text = firstLineOf(file);
  if (text.size() != 4 || !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
}

// The USB interface number of the first node from `node` up to `usbDevice` that has one.
int interfaceNumberAbove(fs::path node, const fs::path& usbDevice) {
  while (!node.empty() && node != usbDevice && node != node.parent_path()) {
    const std::string text = firstLineOf(node / "bInterfaceNumber");
    if (!text.empty() && text.size() <= 2 && std::all_of(text.begin(), text.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c));
        })) {
      return static_cast<int>(std::stoul(text, nullptr, 16));
    }
    node = node.parent_path();
  }
  return -1;
}

std::vector<std::uint8_t> readReportDescriptor(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes(static_cast<std::size_t>(kLongestReportDescriptor));
  in.read(bytes.data(), kLongestReportDescriptor);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + in.gcount());
}

// Walks the device tree once and keeps what it found.
class TreeReader {
 public:
  TreeReader() : treeRoot_(sysfsRoot()) {
    std::error_code error;
    root_ = fs::weakly_canonical(treeRoot_, error);
    if (error) root_.clear();
    for (const SerialDeviceEntry& entry : listSerialDevices()) listedNames_.emplace(entry.portPath, entry.name);
  }

  DeviceInventory read() {
    if (root_.empty()) return {};
    for (const std::string& name : sortedEntryNames(treeRoot_ / "class" / "tty")) readTty(name);
    for (const std::string& name : sortedEntryNames(treeRoot_ / "class" / "hidraw")) readHidNode(name);
    for (auto& [key, facts] : usbDevices_) inventory_.usbDevices.push_back(std::move(facts));
    return std::move(inventory_);
  }

 private:
  // The node a class entry's device link leads to; empty when it leads nowhere in the tree.
  fs::path deviceNodeOf(const fs::path& classEntry) const {
    std::error_code error;
    fs::path node = fs::canonical(classEntry / "device", error);
    if (error) return {};
    return node;
  }

  // The key of the USB device at `node`, noted once with its facts; empty when its ids cannot be read.
  std::string noteUsbDevice(const fs::path& node) {
    const std::string key = node.string();
    if (usbDevices_.count(key) != 0) return key;
    const std::optional<std::uint16_t> vendorId = hexIdOf(node / "idVendor");
    const std::optional<std::uint16_t> productId = hexIdOf(node / "idProduct");
    if (!vendorId || !productId) return {};
    UsbDeviceFacts facts;
    facts.key = key;
    facts.vendorId = *vendorId;
    facts.productId = *productId;
    facts.serialNumber = firstLineOf(node / "serial");
    facts.manufacturer = firstLineOf(node / "manufacturer");
    facts.product = firstLineOf(node / "product");
    usbDevices_.emplace(key, std::move(facts));
    return key;
  }

  // A port of no USB device is listed only when a real port stands behind it: the serial core
  // gives every port a `type`, 0 for a phantom of a driver that reserved more ports than it has.
  static bool realPortBehind(const fs::path& classEntry) {
    std::error_code error;
    if (!fs::exists(classEntry / "type", error)) return true;
    const std::string type = firstLineOf(classEntry / "type");
    return !type.empty() && type != "0";
  }

  void readTty(const std::string& name) {
    const fs::path classEntry = treeRoot_ / "class" / "tty" / name;
    const fs::path node = deviceNodeOf(classEntry);
    if (node.empty()) return;
    SerialPortFacts port;
    port.port = devicePathOfTtyName(name);
    const fs::path usb = usbDeviceAbove(node, root_);
    if (usb.empty()) {
      if (!realPortBehind(classEntry)) return;
    } else {
      port.usbDeviceKey = noteUsbDevice(usb);
      if (port.usbDeviceKey.empty()) return;
      port.interfaceNumber = interfaceNumberAbove(node, usb);
    }
    if (const auto listed = listedNames_.find(port.port); listed != listedNames_.end()) port.listedName = listed->second;
    inventory_.serialPorts.push_back(std::move(port));
  }

  void readHidNode(const std::string& name) {
    const fs::path node = deviceNodeOf(treeRoot_ / "class" / "hidraw" / name);
    if (node.empty()) return;
    const fs::path usb = usbDeviceAbove(node, root_);
    if (usb.empty()) return;
    HidInterfaceFacts hid;
    hid.path = "/dev/" + name;
    hid.usages = topLevelUsages(readReportDescriptor(node / "report_descriptor"));
    if (hid.usages.empty()) return;
    hid.usbDeviceKey = noteUsbDevice(usb);
    if (hid.usbDeviceKey.empty()) return;
    hid.interfaceNumber = interfaceNumberAbove(node, usb);
    inventory_.hidInterfaces.push_back(std::move(hid));
  }

  fs::path treeRoot_;
  fs::path root_;
  std::map<std::string, std::string> listedNames_;  // device path -> by-id name
  std::map<std::string, UsbDeviceFacts> usbDevices_;
  DeviceInventory inventory_;
};

}  // namespace

DeviceInventory readDeviceInventory() { return TreeReader().read(); }

}  // namespace zentup::platform
