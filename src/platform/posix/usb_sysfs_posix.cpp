/*
 * Links tty and hidraw nodes to their USB device, and finds the tty of a USB device from its
 * serial number. Each lookup resolves class/<class>/<name>/device to a real folder and climbs from
 * there, bounded by the canonical tree root. Any filesystem error gives an empty result.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/sysfs_tree.h"
#include "platform/usb_sysfs.h"

namespace zentup::platform {

namespace {

namespace fs = std::filesystem;

std::string nodeNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The device tree's name of the tty at a device path: /dev/pts/3 is pts!3. Empty for a path
// outside /dev.
std::string ttyNameOfDevicePath(const std::string& path) {
  constexpr std::string_view kDevFolder = "/dev/";
  // Also refuses "/dev/" alone, which would give an empty name; "/dev/ttyUSB0" gives "ttyUSB0".
  if (path.rfind(kDevFolder, 0) != 0 || path.size() == kDevFolder.size()) return {};
  std::string name = path.substr(kDevFolder.size());
  std::replace(name.begin(), name.end(), '/', '!');
  return name;
}

// The USB device above the node a class link of the device tree leads to.
std::string usbDeviceOfClassNode(const std::string& treeRoot, const char* deviceClass, const std::string& name) {
  if (name.empty()) return {};
  std::error_code error;
  // weakly_canonical lets the root match canonical nodes even when ZENTUP_SYSFS_ROOT is relative
  // or holds links.
  const fs::path root = fs::weakly_canonical(fs::path(treeRoot), error);
  if (error) return {};
  // canonical follows the device link to the node's real folder, so the climb runs over physical
  // parents.
  const fs::path node = fs::canonical(fs::path(treeRoot) / "class" / deviceClass / name / "device", error);
  if (error) return {};
  return usbDeviceAbove(node, root).string();
}

}  // namespace

std::string usbDeviceOfHidNode(const std::string& hidPath) {
  return usbDeviceOfClassNode(sysfsRoot(), "hidraw", nodeNameOf(hidPath));
}

std::string usbDeviceOfTty(const std::string& ttyPath) {
  return usbDeviceOfClassNode(sysfsRoot(), "tty", ttyNameOfDevicePath(ttyPath));
}

std::string servicePortOfUsbDevice(const std::string& serialNumber) {
  if (serialNumber.empty()) return {};
  const std::string treeRoot = sysfsRoot();
  std::error_code error;
  const fs::path root = fs::weakly_canonical(fs::path(treeRoot), error);
  if (error) return {};
  std::vector<std::string> names;
  for (fs::directory_iterator entry(fs::path(treeRoot) / "class" / "tty", error), end;
       !error && entry != end; entry.increment(error)) {
    names.push_back(entry->path().filename().string());
  }
  // Sorted so that, when several ttys lie below devices with the same serial, the first name in
  // byte order wins on every call: ttyACM0 comes before ttyACM1.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::error_code linkError;
    const fs::path node = fs::canonical(fs::path(treeRoot) / "class" / "tty" / name / "device", linkError);
    if (linkError) continue;
    const fs::path usb = usbDeviceAbove(node, root);
    if (usb.empty()) continue;
    if (firstLineOf(usb / "serial") == serialNumber) return devicePathOfTtyName(name);
  }
  return {};
}

}  // namespace zentup::platform
