#pragma once
// The version check of properties.json, and the migration of a legacy file (no version,
// or version 0) to the keyed format merged with the shipped properties.upd.

#include <string>

namespace zentup {

class Logger;
class PropertyStore;

// Paths the migration works with.
struct MigrationFiles {
  std::string properties;  // properties.json
  std::string update;      // properties.upd
  std::string backup;      // properties.bak
};

// Checks the version of the loaded file and migrates a legacy one. Trace lines (with
// "dev.properties_debug") and the version-1 warning go to `summary` as plain lines;
// the out-of-date warning goes to standard output. False when the migration failed.
bool checkPropertiesVersion(PropertyStore& store, Logger& summary, const MigrationFiles& files);

// The same with the process-wide configuration files.
bool checkPropertiesVersion(PropertyStore& store, Logger& summary);

}  // namespace zentup
