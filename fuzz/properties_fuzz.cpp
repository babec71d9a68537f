// properties.json as the start-up reads it: loaded, its version checked and a legacy file
// migrated (backed up beside it, rewritten merged with the shipped properties.upd), the
// result checked again as the next run would, then its settings, profiles and models read
// and a device built from every profile.

#include <filesystem>

#include "config/errors.h"
#include "config/lookups.h"
#include "config/properties_version.h"
#include "config/property_store.h"
#include "devices/device_builder.h"
#include "fuzz_support.h"
#include "logging/logger.h"

namespace zentup {
namespace {

// The shipped properties.upd, copied once into the fuzz folder.
const std::string& shippedUpdate() {
  static const std::string path = [] {
    const std::string copy = fuzz::folder().file("properties.upd");
    fuzz::writeFile(copy, fuzz::readFile(ZENTUP_FUZZ_CONFIGURATION_DIR "/properties.upd"));
    return copy;
  }();
  return path;
}

// The files of one run, in a folder emptied for every input (the migration leaves backups).
MigrationFiles freshFiles() {
  const std::string folder = fuzz::folder().file("run");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  return {folder + "/properties.json", shippedUpdate(), folder + "/properties.bak"};
}

bool checkedRun(const MigrationFiles& files, PropertyStore& store) {
  if (!store.load(files.properties)) return false;
  Logger summary(false);  // never opened: what it is told goes nowhere
  return checkPropertiesVersion(store, summary, files);
}

void readSettings(PropertyStore& store) {
  const QuietReads quiet(store);
  (void)getNumber(store, "MaxLogFiles", 10);
  (void)getBool(store, "LegacyErrorCodes", true);
  (void)getString(store, "ScannerVendorId", "");
  (void)getNumber(store, "dev.time_scale_percent", 100);
  (void)getBool(store, "dev.mof_debug", false);
  (void)findModelByShortName(store, "Demo");
  (void)findModelByModelNumber(store, "7300", false, ModelSelection{});
  (void)findModelByModelNumber(store, "Demo", false, ModelSelection{"Demo", true});
  (void)listProfiles(store);
  (void)listModels(store);
}

void buildEveryProfile(const PropertyStore& store) {
  const auto profiles = store.document().FindMember("Profiles");
  if (profiles == store.document().MemberEnd() || !profiles->value.IsObject()) return;
  for (const auto& profile : profiles->value.GetObject()) {
    const std::string name(profile.name.GetString(), profile.name.GetStringLength());
    const ProfileRef ref{name, findProfile(store, name)};
    try {
      (void)buildDevice(ref, BuildRequest{}, propertyStore());
    } catch (const ConversionError&) {
      // A Usage that is no number ends the run with its message.
    }
  }
}

}  // namespace
}  // namespace zentup

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zentup;
  const MigrationFiles files = freshFiles();
  fuzz::writeFile(files.properties, data, size);
  const fuzz::QuietStandardStreams quiet;
  PropertyStore first;
  if (!checkedRun(files, first)) return 0;
  PropertyStore second;
  if (!checkedRun(files, second)) return 0;
  readSettings(second);
  buildEveryProfile(second);
  return 0;
}
