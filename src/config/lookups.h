#pragma once
// Lookups over properties.json: interface profiles by name, models by short name and by
// the model number a scanner reports, and the -N / -M listings.

#include <rapidjson/document.h>

#include <string>

namespace zentup {

class PropertyStore;

// A profile name with its JSON object (null when there is none).
struct ProfileRef {
  std::string name;
  const rapidjson::Value* object = nullptr;
};

// The -F text and whether -r made it a short model name.
struct ModelSelection {
  std::string selector;
  bool byName = false;
};

// The profile object under "Profiles"; null (with the missing-profile line in the summary
// log) when there is none. An empty name gives null silently.
const rapidjson::Value* findProfile(const PropertyStore& store, const std::string& name);

// The model object under "Models"; null with the message on standard error, the summary
// log and the traffic log when there is none. An empty name gives null silently.
const rapidjson::Value* findModelByShortName(const PropertyStore& store, const std::string& name);

// The short name of the first model (file order) with a Patterns prefix of the model
// number, or (with -r) whose name is the -F text and which has no Patterns. Empty, with the
// not-found message (standard error only when `echo`), when nothing matches.
std::string findModelByModelNumber(const PropertyStore& store, const std::string& modelNumber,
                                   bool echo, const ModelSelection& selection);

// The -N and -M listings on standard output.
bool listProfiles(const PropertyStore& store);
bool listModels(const PropertyStore& store);

}  // namespace zentup
