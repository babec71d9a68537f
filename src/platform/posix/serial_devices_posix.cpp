#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/host.h"
#include "platform/serial_devices.h"

namespace zentup::platform {
namespace fs = std::filesystem;

namespace {

fs::path serialByIdFolder() {
  const std::string chosen = environmentValue("ZENTUP_SERIAL_BY_ID");
  return chosen.empty() ? fs::path("/dev/serial/by-id") : fs::path(chosen);
}

// The absolute path a by-id link points at; udev writes relative targets ("../../ttyACM0").
// The target need not exist. Empty when the entry is not a link or cannot be read.
std::string resolvedTarget(const fs::path& folder, const fs::directory_entry& entry) {
  std::error_code ec;
  if (!entry.is_symlink(ec) || ec) return {};
  const fs::path target = fs::read_symlink(entry.path(), ec);
  if (ec || target.empty()) return {};
  const fs::path absolute = target.is_absolute() ? target : folder / target;
  return absolute.lexically_normal().string();
}

// The n of "COM<n>" (decimal, 1 or more, within int); 0 for any other name.
int comPortNumber(const std::string& name) {
  if (name.size() <= 3 || name.compare(0, 3, "COM") != 0) return 0;
  long long number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    number = number * 10 + (name[i] - '0');
    if (number > 2147483647LL) return 0;
  }
  return static_cast<int>(number);
}

}  // namespace

std::vector<SerialDeviceEntry> listSerialDevices() {
  std::vector<SerialDeviceEntry> entries;
  std::error_code ec;
  const fs::path folder = fs::absolute(serialByIdFolder(), ec);
  if (ec) return entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string portPath = resolvedTarget(folder, *it);
    if (!portPath.empty()) entries.push_back({it->path().filename().string(), std::move(portPath)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const SerialDeviceEntry& a, const SerialDeviceEntry& b) { return a.name < b.name; });
  return entries;
}

bool isDevicePath(const std::string& port) { return !port.empty() && port.front() == '/'; }

std::string devicePathForPort(const std::string& portName) {
  if (portName.empty()) return {};
  if (isDevicePath(portName)) return portName;
  if (const int number = comPortNumber(portName); number >= 1) return "/dev/ttyS" + std::to_string(number - 1);
  return "/dev/" + portName;
}

}  // namespace zentup::platform
