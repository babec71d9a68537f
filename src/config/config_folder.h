#pragma once
// Where the configuration and the logs live, the five configuration files, and the
// start-up check that makes sure they are all in place.

#include <string>

namespace zentup {

enum class ConfigFileId : int {
  Properties = 0,        // properties.json
  PropertiesUpdate = 1,  // properties.upd
  PropertiesBackup = 2,  // properties.bak
  ModSwid = 3,           // modswid.json
  PrfParser = 4,         // prf_parser.json
};

const char* configFileName(ConfigFileId id);

// The outcome of resolving the configuration folder.
struct ConfigLocation {
  std::string folder;
  bool besideExecutable = false;
};

// The rules, as a pure function of the machine-wide setting and the executable's path:
// a setting that is non-empty and free of "//" wins; else "Configuration" in the
// executable's folder when it exists; else "Configuration" next to the executable's folder.
ConfigLocation resolveConfigLocation(const std::string& setting, const std::string& executablePath);

// The logs folder for a resolved location: "logs" next to a Configuration folder that sits
// beside the executable, else the fixed data folder.
std::string logsFolderFor(const ConfigLocation& location, const std::string& fixedDataFolder);

// Process-wide, resolved on first use and cached.
std::string configFolder();
std::string configFilePath(ConfigFileId id);
std::string logsFolder();
// The logs folder after trying once to create its last level.
std::string ensureLogsFolder();
std::string summaryLogDefaultPath();

// Copies a file when the process is elevated; false at once otherwise.
bool copyFileElevated(const std::string& source, const std::string& destination);

// Recreates properties.json from properties.bak, else from properties.upd.
bool restorePropertiesFile();

// The start-up check. True when the folders and files are in place; otherwise its
// messages are on standard error and the process must end with status 1.
bool checkConfigurationFiles();

}  // namespace zentup
