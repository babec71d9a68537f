#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/usb_sysfs.h"

namespace zentup::platform {

namespace {

namespace fs = std::filesystem;

bool isUsbDeviceNode(const fs::path& node) {
  std::ifstream uevent(node / "uevent");
  std::string line;
  while (std::getline(uevent, line)) {
    if (line == "DEVTYPE=usb_device") return true;
  }
  return false;
}

// The USB device above a device-tree node: the first ancestor (or the node itself) whose
// uevent says DEVTYPE=usb_device; empty when none is below the root.
fs::path usbDeviceAbove(fs::path node, const fs::path& root) {
  while (node.has_relative_path() && node != root && node != node.parent_path()) {
    if (isUsbDeviceNode(node)) return node;
    node = node.parent_path();
  }
  return {};
}

std::string firstLineOf(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string nodeNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The device tree cannot hold a "/" in a name and writes "!" for it.
std::string devicePathOfTty(std::string name) {
  std::replace(name.begin(), name.end(), '!', '/');
  return "/dev/" + name;
}

}  // namespace

std::string sysfsRoot() {
  const std::string chosen = environmentValue("ZENTUP_SYSFS_ROOT");
  return chosen.empty() ? "/sys" : chosen;
}

std::string usbDeviceOfHidNode(const std::string& hidPath, const std::string& treeRoot) {
  const std::string name = nodeNameOf(hidPath);
  if (name.empty()) return {};
  std::error_code error;
  const fs::path root = fs::weakly_canonical(fs::path(treeRoot), error);
  if (error) return {};
  const fs::path link = fs::path(treeRoot) / "class" / "hidraw" / name / "device";
  const fs::path node = fs::canonical(link, error);
  if (error) return {};
  return usbDeviceAbove(node, root).string();
}

std::string ttyOfUsbDevice(const std::string& serialNumber, const std::string& treeRoot) {
  if (serialNumber.empty()) return {};
  std::error_code error;
  const fs::path root = fs::weakly_canonical(fs::path(treeRoot), error);
  if (error) return {};
  std::vector<std::string> names;
  for (fs::directory_iterator entry(fs::path(treeRoot) / "class" / "tty", error), end;
       !error && entry != end; entry.increment(error)) {
    names.push_back(entry->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::error_code linkError;
    const fs::path node = fs::canonical(fs::path(treeRoot) / "class" / "tty" / name / "device", linkError);
    if (linkError) continue;
    const fs::path usb = usbDeviceAbove(node, root);
    if (usb.empty()) continue;
    if (firstLineOf(usb / "serial") == serialNumber) return devicePathOfTty(name);
  }
  return {};
}

}  // namespace zentup::platform
