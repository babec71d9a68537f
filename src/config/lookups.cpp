/*
 * Looks up interface profiles and models in the loaded properties document and prints the profile
 * and model listings. Profiles and models are members of the root objects "Profiles" and "Models",
 * keyed by name. The helpers in the anonymous namespace guard every access, so a value of the
 * wrong JSON type reads as absent. Failed lookups write their message to the summary log; for
 * models the message also goes to the traffic log and to standard error.
 */
#include "config/lookups.h"

#include <algorithm>
#include <iostream>
#include <utility>
#include <vector>

#include "config/property_store.h"
#include "logging/process_logs.h"

namespace zentup {

namespace {

std::string textOf(const rapidjson::Value& string) {
  // Uses the stored length, so a name with an embedded NUL is kept whole.
  return std::string(string.GetString(), string.GetStringLength());
}

// A member of an object looked up by name (the first of that name); null when the value is
// not an object or has no such member.
const rapidjson::Value* memberOf(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return nullptr;
  const auto found = object.FindMember(name);
  return found == object.MemberEnd() ? nullptr : &found->value;
}

// A root member of the properties that is an object, or null.
const rapidjson::Value* rootObject(const PropertyStore& store, const char* name) {
  const rapidjson::Value* value = memberOf(store.document(), name);
  return value && value->IsObject() ? value : nullptr;
}

void lineAtErrorLevel(Logger& log, const std::string& message) {
  log.line(LevelError) << message;
}

// Whether the model's Patterns hold a prefix of the model number. Sets `hasPatterns` when
// the model has a Patterns array at all.
bool patternsMatch(const rapidjson::Value& model, const std::string& modelNumber,
                   bool& hasPatterns) {
  const rapidjson::Value* patterns = memberOf(model, "Patterns");
  // Any Patterns array counts, even an empty one, so a model that has one can never be chosen by
  // name.
  hasPatterns = patterns && patterns->IsArray();
  if (!hasPatterns) return false;
  for (const rapidjson::Value& pattern : patterns->GetArray()) {
    if (!pattern.IsString()) continue;
    // Compares the model number's first pattern-length characters with the pattern: "MS47" matches
    // "MS4717" but not "MS4". An empty pattern matches every model number, and non-string entries
    // are skipped.
    if (modelNumber.compare(0, pattern.GetStringLength(), pattern.GetString(),
                            pattern.GetStringLength()) == 0) {
      return true;
    }
  }
  return false;
}

std::string firstMatchingModel(const rapidjson::Value& models, const std::string& modelNumber,
                               const ModelSelection& selection) {
  // File order decides: the first model that matches in either way wins, and a model's patterns
  // are tried before its name.
  for (const auto& model : models.GetObject()) {
    const std::string name = textOf(model.name);
    bool hasPatterns = false;
    if (patternsMatch(model.value, modelNumber, hasPatterns)) return name;
    if (!hasPatterns && selection.byName && selection.selector == name) return name;
  }
  return {};
}

}  // namespace

const rapidjson::Value* findProfile(const PropertyStore& store, const std::string& name) {
  if (name.empty()) return nullptr;
  // getValue resolves the dotted path and expects an object. The missing-profile line goes to the
  // summary log only, not to standard error.
  const rapidjson::Value* profile = getValue(store, "Profiles." + name, "object");
  if (profile) return profile;
  Logger& log = summaryLog();
  log << "Error: Properties file missing profile with Name \"" + name + "\" @ " + store.path();
  log.endLine();
  return nullptr;
}

const rapidjson::Value* findModelByShortName(const PropertyStore& store, const std::string& name) {
  if (name.empty()) return nullptr;
  const rapidjson::Value* model = getValue(store, "Models." + name, "object");
  if (model) return model;
  const std::string message = "Unable to find the short model name \"" + name +
                              "\" in the properties file " + store.path();
  // Unlike findModelByModelNumber, this message always goes to standard error.
  std::cerr << message << '\n';
  lineAtErrorLevel(summaryLog(), message);
  lineAtErrorLevel(trafficLog(), message);
  return nullptr;
}

std::string findModelByModelNumber(const PropertyStore& store, const std::string& modelNumber,
                                   bool echo, const ModelSelection& selection) {
  const rapidjson::Value* models = rootObject(store, "Models");
  // An empty model number, or a "Models" entry that is missing or not an object, skips the search
  // and goes straight to the not-found message.
  if (!modelNumber.empty() && models) {
    std::string found = firstMatchingModel(*models, modelNumber, selection);
    if (!found.empty()) return found;
  }
  const std::string message =
      "Unable to find the model \"" + modelNumber + "\" in the properties file " + store.path();
  if (echo) std::cerr << message << '\n';
  lineAtErrorLevel(summaryLog(), message);
  lineAtErrorLevel(trafficLog(), message);
  return {};
}

bool listProfiles(const PropertyStore& store) {
  const rapidjson::Value* profiles = rootObject(store, "Profiles");
  // A missing "Profiles" object is not an error here: nothing is printed and the result is still
  // true, unlike in listModels.
  if (!profiles) return true;
  std::vector<std::pair<std::string, std::string>> listed;
  std::size_t width = 0;
  for (const auto& profile : profiles->GetObject()) {
    const std::string name = textOf(profile.name);
    // The width covers every profile name, including those skipped below for lacking a text
    // "Interface", so the columns line up.
    width = std::max(width, name.size());
    const rapidjson::Value* linkKind = memberOf(profile.value, "Interface");
    if (linkKind && linkKind->IsString()) listed.emplace_back(name, textOf(*linkKind));
  }
  std::cout << "From: " << store.path() << '\n';
  for (const auto& [name, linkKind] : listed) {
    // The column starts two spaces past the longest name. With the names "a" and "long", width is
    // 4, so "a" is followed by 4 - 1 + 2 = 5 spaces.
    std::cout << name << std::string(width - name.size() + 2, ' ') << '(' << linkKind << ")\n";
  }
  std::cout.flush();
  return true;
}

bool listModels(const PropertyStore& store) {
  const rapidjson::Value* models = rootObject(store, "Models");
  if (!models) return false;
  std::cout << "From: " << store.path() << '\n';
  for (const auto& model : models->GetObject()) std::cout << textOf(model.name) << '\n';
  std::cout.flush();
  return true;
}

}  // namespace zentup
