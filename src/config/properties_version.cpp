/*
 * Checks the version of the loaded properties and migrates a legacy file (no version, or 0) to
 * version 1. Migration copies the old file aside under a versioned name and builds a new document
 * from its scalars and its Profiles and Models. It then merges in the entries shipped in the
 * update file and writes the result over properties.json. checkPropertiesVersion reloads the store
 * and checks the new version. When dev.properties_debug is set, each step is traced into the
 * summary log, and the version warnings follow whatever happened.
 */
#include "config/properties_version.h"

#include <iostream>

#include "config/config_folder.h"
#include "config/property_store.h"
#include "logging/logger.h"
#include "platform/filesystem.h"

namespace zentup {

namespace {

using rapidjson::Document;
using rapidjson::Value;

constexpr int kMigratedVersion = 1;

class Migration {
 public:
  Migration(PropertyStore& store, Logger& summary, const MigrationFiles& files, bool tracing)
      : store_(store), summary_(summary), files_(files), tracing_(tracing) {}

  // The order matters: nothing is written unless the backup succeeded and the update file parsed
  // as an object, so either failure leaves properties.json as it was.
  bool run() {
    if (!backUpVersioned()) return false;
    newDocument_.SetObject();
    carryScalars();
    rekey("Profiles", "Name");
    rekey("Models", "ShortName");
    const bool parsed = parseJsonFile(files_.update, update_) && update_.IsObject();
    trace("parsed: " + files_.update + (parsed ? " successful" : " failed"));
    if (!parsed) return false;
    merge("Profiles", false);
    merge("Models", true);
    const bool written = writeJsonFile(newDocument_, files_.properties);
    trace("rewrote: " + files_.properties + (written ? " successful" : " failed"));
    return written;
  }

  void trace(const std::string& line) {
    if (!tracing_) return;
    summary_ << line;
    summary_.endLine();
  }

 private:
  Document::AllocatorType& allocator() { return newDocument_.GetAllocator(); }
  const Value& loaded() const { return store_.document(); }

  // properties.json.v<V>, or when that exists the first absent properties.json.v<V>.<n>
  // (n = 1, 2, ...): an earlier backup is never overwritten.
  std::string versionedBackupPath() const {
    // Example: a file of version 0 is backed up as properties.json.v0, or as properties.json.v0.1,
    // .v0.2 and so on when those names are taken.
    const std::string first = files_.properties + ".v" + std::to_string(versionOf(loaded()));
    std::string candidate = first;
    for (int n = 1; platform::pathExists(candidate); ++n) candidate = first + "." + std::to_string(n);
    return candidate;
  }

  bool backUpVersioned() {
    const std::string destination = versionedBackupPath();
    // Copying needs an elevated process, so an unelevated run fails here and migrates nothing.
    const bool copied = copyFileElevated(files_.properties, destination);
    trace("copy: " + files_.properties + " to " + destination + (copied ? " successful" : " failed"));
    return copied;
  }

  void carryNumber(const char* key, int fallback) {
    const auto found = loaded().FindMember(key);
    // A missing or non-numeric value takes the fallback, so every key is present in the new
    // document.
    const int value =
        (found != loaded().MemberEnd() && found->value.IsNumber()) ? jsonToInt(found->value) : fallback;
    newDocument_.AddMember(Value(key, allocator()), Value(value), allocator());
  }

  void carryBool(const char* key, bool fallback) {
    const auto found = loaded().FindMember(key);
    const bool value =
        (found != loaded().MemberEnd() && found->value.IsBool()) ? found->value.IsTrue() : fallback;
    newDocument_.AddMember(Value(key, allocator()), Value(value), allocator());
  }

  void carryScalars() {
    // Whatever the legacy file said (nothing, or 0), the migrated file is of version 1, so
    // the next run does not migrate it again.
    newDocument_.AddMember(Value("version", allocator()), Value(kMigratedVersion), allocator());
    carryNumber("MaxLogFiles", 10);
    carryNumber("SummaryMaxSize", 100);
    carryBool("ConsoleInfo", false);
    carryBool("ConsoleHealth", false);
    carryBool("ConsoleStatistics", false);
    carryBool("LegacyErrorCodes", true);
  }

  // Turns an array of objects named by `nameKey` into an object keyed by that name. A
  // section that is already keyed keeps its entries.
  void rekey(const char* section, const char* nameKey) {
    // The section is added even when it is missing or is neither an array nor an object, as an
    // empty object. merge indexes newDocument_[section] and needs the member to exist.
    Value keyed(rapidjson::kObjectType);
    const auto found = loaded().FindMember(section);
    if (found != loaded().MemberEnd()) {
      if (found->value.IsArray()) addNamedElements(found->value, nameKey, keyed);
      if (found->value.IsObject()) addKeyedEntries(found->value, keyed);
    }
    newDocument_.AddMember(Value(section, allocator()), keyed, allocator());
  }

  void addNamedElements(const Value& elements, const char* nameKey, Value& keyed) {
    for (const Value& element : elements.GetArray()) {
      if (!element.IsObject()) continue;
      const auto name = element.FindMember(nameKey);
      if (name == element.MemberEnd() || !name->value.IsString()) continue;
      // A deep copy into the new document's allocator, without the name member, because the name
      // becomes the key. Elements without a text name are dropped. A repeated name is added again,
      // and FindMember later finds the first one.
      Value copy(element, allocator());
      copy.RemoveMember(nameKey);
      keyed.AddMember(Value(name->value, allocator()), copy, allocator());
    }
  }

  // Entries that are objects are kept as they are, in file order; as in an array, anything
  // else names no profile or model.
  void addKeyedEntries(const Value& entries, Value& keyed) {
    for (const auto& entry : entries.GetObject()) {
      if (!entry.value.IsObject()) continue;
      keyed.AddMember(Value(entry.name, allocator()), Value(entry.value, allocator()), allocator());
    }
  }

  void carryMissing(Value& existing, const Value& shipped, const char* key) {
    const auto own = existing.FindMember(key);
    const auto theirs = shipped.FindMember(key);
    // Only fills a gap: a member that the user's entry already has is never replaced.
    if (theirs == shipped.MemberEnd() || own != existing.MemberEnd()) return;
    existing.AddMember(Value(key, allocator()), Value(theirs->value, allocator()), allocator());
  }

  void merge(const char* section, bool isModels) {
    const auto shipped = update_.FindMember(section);
    if (shipped == update_.MemberEnd() || !shipped->value.IsObject()) return;
    // The section exists because rekey added both sections before merge runs.
    Value& target = newDocument_[section];
    for (const auto& entry : shipped->value.GetObject()) {
      const auto existing = target.FindMember(entry.name);
      if (existing == target.MemberEnd()) {
        // A shipped profile or model that the user's file lacks is added whole.
        target.AddMember(Value(entry.name, allocator()), Value(entry.value, allocator()), allocator());
        continue;
      }
      if (!existing->value.IsObject() || !entry.value.IsObject()) continue;
      // "qordx" is carried only for models and "link" for both. Every other member of an existing
      // entry stays as the user had it.
      if (isModels) carryMissing(existing->value, entry.value, "qordx");
      carryMissing(existing->value, entry.value, "link");
    }
  }

 public:
  static int versionOf(const Value& root) {
    const auto found = root.FindMember("version");
    // A missing or non-numeric version reads as 0, the legacy layout that run() migrates.
    return (found != root.MemberEnd() && found->value.IsNumber()) ? jsonToInt(found->value) : 0;
  }

 private:
  PropertyStore& store_;
  Logger& summary_;
  const MigrationFiles& files_;
  bool tracing_;
  Document update_;
  Document newDocument_;
};

const char* kOutOfDateWarning =
    "Warning: The properties.json file is out of date. Certain profiles may not work as "
    "expected. Delete the current properties.json file in the Configuration folder and allow "
    "ZENTUP to generate a new properties.json from the properties.udp file to update it to the "
    "latest version";
const char* kVersionOneWarning =
    "Warning: properties.json is of version 1. Certain profiles may not work as expected. "
    "Delete the current properties.json file in the Configuration folder and allow ZENTUP to "
    "generate a new properties.json from the properties.udp file to update it to version 2";

}  // namespace

bool checkPropertiesVersion(PropertyStore& store, Logger& summary, const MigrationFiles& files) {
  // Missing settings are not reported while the check runs. Reporting is turned back on before
  // returning, whatever the outcome.
  store.setReportMissing(false);
  const bool tracing = getBool(store, "dev.properties_debug", false);
  Migration migration(store, summary, files, tracing);
  int version = Migration::versionOf(store.document());
  migration.trace("property: version:" + std::to_string(version));
  bool result = true;
  // Only a legacy file is migrated; any other version is kept and only warned about.
  if (version == 0) {
    result = migration.run();
    if (result) {
      migration.trace("properties.json:" + files.properties +
                      (platform::pathExists(files.properties) ? " exists" : " missing"));
      // Reloads from disk so the store holds what was actually written. Success means the reloaded
      // file says version 1.
      const bool reloaded = loadProperties(files.properties, store);
      migration.trace(std::string("properties initialized:") + (reloaded ? "true" : "false"));
      version = Migration::versionOf(store.document());
      migration.trace("property: version:" + std::to_string(version));
      result = (version == kMigratedVersion);
      if (version == kMigratedVersion) {
        const bool backupExists = platform::pathExists(files.backup);
        migration.trace("properties.bak:" + files.backup + (backupExists ? " exists" : " missing"));
        // properties.bak is deleted after a successful migration, so a later restorePropertiesFile
        // falls back to properties.upd.
        if (backupExists) platform::removeFile(files.backup);
      }
    }
  }
  // Example: a legacy file migrated to version 1 gets both warnings, the first on standard output
  // and the second in the summary log. A file of version 2 gets only the first. A failed migration
  // leaves version 0 and also gets both.
  if (version < 3) {
    std::cout << kOutOfDateWarning << std::endl;
    if (version < 2) {
      summary << kVersionOneWarning;
      summary.endLine();
    }
  }
  store.setReportMissing(true);
  return result;
}

bool checkPropertiesVersion(PropertyStore& store, Logger& summary) {
  // Uses the three process-wide configuration paths.
  return checkPropertiesVersion(store, summary,
                                MigrationFiles{configFilePath(ConfigFileId::Properties),
                                               configFilePath(ConfigFileId::PropertiesUpdate),
                                               configFilePath(ConfigFileId::PropertiesBackup)});
}

}  // namespace zentup
