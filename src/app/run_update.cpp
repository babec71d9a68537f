#include "app/run_update.h"

#include "app/exit_path.h"
#include "app/options.h"
#include "config/errors.h"
#include "config/lookups.h"
#include "config/property_store.h"
#include "devices/device_builder.h"

namespace zentup {

int runUpdate(DeviceHolder& holder) {
  Options& opts = options();
  PropertyStore& store = propertyStore();
  const rapidjson::Value* profileObject = findProfile(store, opts.profileName);
  if (profileObject == nullptr) return exitWithCode(holder, 101, "Unknown device profile.");
  const ProfileRef profile{opts.profileName, profileObject};
  try {
    holder = buildDevice(profile, BuildRequest{opts.serialPortName, opts.modelSelector, opts.modelByName});
  } catch (const ConversionError& error) {
    return exitWithCode(holder, 102,
                        "The profile named \"" + profile.name + "\" has a Usage value \"" +
                            error.text() + "\" that is " + error.what() + ".");
  }
  if (!holder) return exitWithCode(holder, 102, summaryLogHint());
  // The device conversation (query, checks, update) follows here.
  return exitWithCode(holder, 104, "Failed to open endpoint." + summaryLogHint(), AdviceQueryBeforeUpdate);
}

}  // namespace zentup
