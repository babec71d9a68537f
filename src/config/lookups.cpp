#include "config/lookups.h"

#include "config/property_store.h"

namespace zentup {

const rapidjson::Value* findProfile(const PropertyStore& store, const std::string& name) {
  if (name.empty()) return nullptr;
  return getValue(store, "Profiles." + name, "object");
}

const rapidjson::Value* findModelByShortName(const PropertyStore& store, const std::string& name) {
  if (name.empty()) return nullptr;
  return getValue(store, "Models." + name, "object");
}

std::string findModelByModelNumber(const PropertyStore&, const std::string&, bool,
                                   const ModelSelection&) {
  return {};
}

bool listProfiles(const PropertyStore&) { return true; }
bool listModels(const PropertyStore&) { return false; }

}  // namespace zentup
