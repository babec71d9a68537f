/*
 * Small helpers for the device tree. The root can be moved by an environment value, usbDeviceAbove
 * climbs parent folders and reads each uevent, and the other helpers convert tty names and read
 * one-line attributes.
 */
#include "platform/posix/sysfs_tree.h"

#include <algorithm>
#include <fstream>

#include "platform/host.h"

namespace zentup::platform {

namespace fs = std::filesystem;

namespace {

bool isUsbDeviceNode(const fs::path& node) {
  std::ifstream uevent(node / "uevent");
  std::string line;
  while (std::getline(uevent, line)) {
    if (line == "DEVTYPE=usb_device") return true;
  }
  return false;
}

}  // namespace

std::string sysfsRoot() {
  const std::string chosen = environmentValue("ZENTUP_SYSFS_ROOT");
  return chosen.empty() ? "/sys" : chosen;
}

fs::path usbDeviceAbove(fs::path node, const fs::path& root) {
  // The climb ends at the root, at "/" (whose parent is itself), or when a relative path runs out.
  while (node.has_relative_path() && node != root && node != node.parent_path()) {
    if (isUsbDeviceNode(node)) return node;
    node = node.parent_path();
  }
  return {};
}

std::string devicePathOfTtyName(std::string name) {
  std::replace(name.begin(), name.end(), '!', '/');
  return "/dev/" + name;
}

std::string firstLineOf(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace zentup::platform
