/*
 * Names the host operating system for the log headers and embeds the console in a parent process's
 * window.
 */
#include "app/host_environment.h"

#include <map>
#include <optional>

#include "app/options.h"
#include "platform/host.h"

namespace zentup {

std::string operatingSystemText() {
  if (const std::optional<platform::WindowsVersion> version = platform::windowsVersion()) {
    return windowsNameForVersion(version->version, version->build);
  }
  return platform::operatingSystemName();
}

std::string windowsNameForVersion(const std::string& version, int build) {
  static const std::map<std::string, std::string> names = {
      {"5.0", "Windows 2000"}, {"5.1", "Windows XP"},    {"5.2", "Windows XP x64 PRO"},
      {"6.0", "Windows VISTA"}, {"6.1", "Windows 7"},    {"6.2", "Windows 8"},
      {"6.3", "Windows 8.1"},
  };
  // Version 10.0 is split by build: build 22000 or later gives Windows 11, and build 19045 gives
  // Windows 10.
  if (version == "10.0") return build >= 22000 ? "Windows 11" : "Windows 10";
  const auto found = names.find(version);
  // Any version missing from the table, such as "4.0", gives "Unknown".
  return found == names.end() ? "Unknown" : found->second;
}

void embedConsoleWindow(Options& options) {
  options.embeddedWindow = platform::embedConsoleWindow(options.parentProcessId);
}

}  // namespace zentup
