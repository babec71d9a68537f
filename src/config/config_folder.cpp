/*
 * Decides where the configuration and log files live, and checks at start-up that they exist.
 * resolveConfigLocation and logsFolderFor are pure rules. processLocation applies them once to the
 * machine setting and the executable path, and every path helper below goes through that cached
 * result. checkConfigurationFiles creates the logs folder and, when properties.json is missing,
 * restores it from its backup or update copy. It then reports on standard error every file that is
 * still absent.
 */
#include "config/config_folder.h"

#include <fstream>
#include <iostream>

#include "platform/filesystem.h"
#include "platform/host.h"
#include "platform/paths.h"

namespace zentup {

const char* configFileName(ConfigFileId id) {
  switch (id) {
    case ConfigFileId::Properties: return "properties.json";
    case ConfigFileId::PropertiesUpdate: return "properties.upd";
    case ConfigFileId::PropertiesBackup: return "properties.bak";
    case ConfigFileId::ModSwid: return "modswid.json";
    case ConfigFileId::PrfParser: return "prf_parser.json";
  }
  // Reached only for a value outside the five enumerators, such as one cast from an out-of-range
  // int.
  return "";
}

ConfigLocation resolveConfigLocation(const std::string& setting,
                                     const std::string& executablePath) {
  // A setting that contains "//" is ignored, as if it were empty. When a setting is used,
  // besideExecutable stays false even if it names the executable's own Configuration folder, so
  // the logs then go to the fixed data folder.
  if (!setting.empty() && setting.find("//") == std::string::npos) return {setting, false};
  const std::string executableFolder = platform::folderOf(executablePath);
  const std::string besideExecutable =
      executableFolder.empty() ? std::string() : platform::joinPath(executableFolder, "Configuration");
  // Example: an executable in /opt/z/bin uses /opt/z/bin/Configuration when that directory exists,
  // and otherwise /opt/z/Configuration. Only the first case counts as beside the executable.
  if (!besideExecutable.empty() && platform::isDirectory(besideExecutable)) {
    return {besideExecutable, true};
  }
  return {platform::joinPath(platform::parentFolderOf(executableFolder), "Configuration"), false};
}

std::string logsFolderFor(const ConfigLocation& location, const std::string& fixedDataFolder) {
  if (location.besideExecutable) {
    // Here the folder is <executable folder>/Configuration, so its parent is the executable's
    // folder and the logs sit beside Configuration.
    return platform::joinPath(platform::parentFolderOf(location.folder), "logs");
  }
  return fixedDataFolder;
}

namespace {
const ConfigLocation& processLocation() {
  // A function-local static, so it is resolved once, on the first call, with thread-safe
  // initialization. A setting changed later in the run is not seen.
  static const ConfigLocation location =
      resolveConfigLocation(platform::configFolderSetting(), platform::executablePath());
  return location;
}
}  // namespace

std::string configFolder() { return processLocation().folder; }

std::string configFilePath(ConfigFileId id) {
  return platform::joinPath(configFolder(), configFileName(id));
}

std::string logsFolder() { return logsFolderFor(processLocation(), platform::fixedDataFolder()); }

std::string ensureLogsFolder() {
  const std::string folder = logsFolder();
  // The result of createDirectory is not checked here; checkConfigurationFiles tests the folder
  // again afterwards.
  if (!folder.empty() && !platform::isDirectory(folder)) platform::createDirectory(folder);
  return folder;
}

std::string summaryLogDefaultPath() { return platform::joinPath(logsFolder(), "orblog.txt"); }

bool copyFileElevated(const std::string& source, const std::string& destination) {
  if (!platform::isProcessElevated()) return false;
  std::ifstream in(source, std::ios::binary);
  if (!in) return false;
  // The copy goes to <destination>.tmp first. The destination is touched only by replaceFile,
  // after the whole copy has been written.
  const std::string temporary = destination + ".tmp";
  {
    // The enclosing scope closes the temporary file before replaceFile runs.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    // Inserting an empty stream buffer counts as a failure of `out`; an empty file copies.
    if (in.peek() != std::ifstream::traits_type::eof()) out << in.rdbuf();
    out.flush();
    // A failed write or flush removes the half-written temporary, so no stale .tmp file is left
    // behind.
    if (!out) {
      out.close();
      platform::removeFile(temporary);
      return false;
    }
  }
  // When the replace fails, the temporary is removed as well.
  if (!platform::replaceFile(temporary, destination)) {
    platform::removeFile(temporary);
    return false;
  }
  return true;
}

namespace {
void reportCopyFailure(const std::string& source, const std::string& destination) {
  std::cerr << "Critical error encountered:\n"
            << "  Failed to copy \"" << source << "\"\n"
            << "    to \"" << destination << "\"\n"
            << "  Be sure you are running with administrative rights.\n";
}

bool copyOrReport(const std::string& source, const std::string& destination) {
  if (copyFileElevated(source, destination)) return true;
  reportCopyFailure(source, destination);
  return false;
}
}  // namespace

bool restorePropertiesFile() {
  const std::string properties = configFilePath(ConfigFileId::Properties);
  const std::string update = configFilePath(ConfigFileId::PropertiesUpdate);
  const std::string backup = configFilePath(ConfigFileId::PropertiesBackup);
  // The backup is preferred over the update copy. A failed copy prints both paths and the reminder
  // about administrative rights.
  if (platform::pathExists(backup)) return copyOrReport(backup, properties);
  if (platform::pathExists(update)) return copyOrReport(update, properties);
  // Neither copy exists. The message names the configuration folder and says whether the folder
  // itself is missing.
  const std::string folder = platform::parentFolderOf(update);
  std::cerr << "ERROR: It appears " << folder
            << (platform::isDirectory(folder) ? " is missing files." : " and its contained files are missing.")
            << '\n';
  return false;
}

bool checkConfigurationFiles() {
  const std::string properties = configFilePath(ConfigFileId::Properties);
  const std::string modswid = configFilePath(ConfigFileId::ModSwid);
  const std::string parser = configFilePath(ConfigFileId::PrfParser);
  // Created first so that the directory check below sees a folder made during this run.
  const std::string logs = ensureLogsFolder();

  // A failed restore has already printed its reason. properties.json is tested again below,
  // because a successful restore will have produced it.
  if (!platform::pathExists(properties) && !restorePropertiesFile()) {
    std::cerr << "\nExiting application!\n";
    return false;
  }
  const bool logsOk = platform::isDirectory(logs);
  const bool propertiesOk = platform::pathExists(properties);
  const bool modswidOk = platform::pathExists(modswid);
  const bool parserOk = platform::pathExists(parser);
  // All four are tested before anything is reported, so one run lists every missing item rather
  // than only the first.
  if (logsOk && propertiesOk && modswidOk && parserOk) return true;

  std::cerr << "Critical error(s) encountered:\n";
  if (!logsOk) {
    std::cerr << "  Unable to create folder " << platform::parentFolderOf(logs) << " for log files.\n";
  }
  if (!propertiesOk) std::cerr << "  Cannot find the file " << properties << '\n';
  if (!modswidOk) std::cerr << "  Cannot find the file " << modswid << '\n';
  if (!parserOk) std::cerr << "  Cannot find the file " << parser << '\n';
  std::cerr << "\nExiting application!\n";
  return false;
}

}  // namespace zentup
