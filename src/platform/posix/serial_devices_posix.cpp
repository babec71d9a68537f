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

}  // namespace zentup::platform
