#include <filesystem>
#include <fstream>
#include <string>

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

std::string nodeNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string usbDeviceOfHidNode(const std::string& hidPath, const std::string& sysfsRoot) {
  const std::string name = nodeNameOf(hidPath);
  if (name.empty()) return {};
  std::error_code error;
  const fs::path root = fs::weakly_canonical(fs::path(sysfsRoot), error);
  if (error) return {};
  const fs::path link = fs::path(sysfsRoot) / "class" / "hidraw" / name / "device";
  fs::path node = fs::canonical(link, error);
  if (error) return {};
  while (node.has_relative_path() && node != root && node != node.parent_path()) {
    if (isUsbDeviceNode(node)) return node.string();
    node = node.parent_path();
  }
  return {};
}

}  // namespace zentup::platform
