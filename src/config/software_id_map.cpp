/*
 * Holds the table of models and software identifiers read from a JSON file. load fills a set of
 * every identifier and a set per model, and the queries look a model up under its normalized key.
 * Identifier sets are ordered as text, and hasLowSoftwareId relies on that order when it takes the
 * first element.
 */
#include "config/software_id_map.h"

#include <rapidjson/document.h>

#include <exception>
#include <utility>

#include "config/errors.h"
#include "config/numbers.h"
#include "config/property_store.h"

namespace zentup {

namespace {
// A model whose smallest identifier reads below this value has a low identifier.
constexpr unsigned long kLowSoftwareIdLimit = 0x1000;
}  // namespace

bool SoftwareIdMap::load(const std::string& path) {
  try {
    rapidjson::Document document;
    if (!parseJsonFile(path, document) || !document.IsObject()) return false;
    const auto mappings = document.FindMember("Mappings");
    if (mappings == document.MemberEnd() || !mappings->value.IsObject()) return false;
    // The tables are built in locals and moved in only after the whole file has been read, so a
    // failed load keeps the previous contents.
    std::set<std::string> allIds;
    std::map<std::string, std::set<std::string>> idsByModel;
    // A model with several identifiers is written as several members of the same name,
    // so every member is visited rather than looked up.
    for (const auto& mapping : mappings->value.GetObject()) {
      // Non-string values are skipped; a repeated pair of model and identifier is kept only once
      // by the set.
      if (!mapping.value.IsString()) continue;
      const std::string model(mapping.name.GetString(), mapping.name.GetStringLength());
      const std::string id(mapping.value.GetString(), mapping.value.GetStringLength());
      allIds.insert(id);
      idsByModel[model].insert(id);
    }
    allIds_ = std::move(allIds);
    idsByModel_ = std::move(idsByModel);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string SoftwareIdMap::normalizeModel(const std::string& model) {
  const std::size_t blank = model.find(' ');
  if (blank == std::string::npos) return model;
  // For example, "AB12 rev" gives "AB12i" and "AB1i x" gives "AB1i"; " AB" has an empty key and
  // throws.
  std::string key = model.substr(0, blank);
  if (key.empty()) throw ConversionError(kStrIsEmpty, model);
  if (key.back() != 'i') key.push_back('i');
  return key;
}

bool SoftwareIdMap::modelHasSoftwareId(const std::string& model,
                                       const std::string& softwareId) const {
  // normalizeModel may throw before the lookup; a model that is not in the table gives false.
  const auto ids = idsByModel_.find(normalizeModel(model));
  return ids != idsByModel_.end() && ids->second.count(softwareId) != 0;
}

bool SoftwareIdMap::isKnownSoftwareId(const std::string& softwareId) const {
  return allIds_.count(softwareId) != 0;
}

bool SoftwareIdMap::hasLowSoftwareId(const std::string& model) const {
  const auto ids = idsByModel_.find(normalizeModel(model));
  if (ids == idsByModel_.end() || ids->second.empty()) return false;
  // The first element is the smallest in text order, not by value. For {"1000", "FFF"} it is
  // "1000", read as 0x1000, so the answer is false even though FFF is lower.
  const std::string& smallest = *ids->second.begin();
  // An empty identifier names no number; it must not pass for identifier 0.
  if (smallest.empty()) throw ConversionError(kNotANumber, smallest);
  return hexFromText(smallest) < kLowSoftwareIdLimit;
}

void SoftwareIdMap::clear() {
  allIds_.clear();
  idsByModel_.clear();
}

SoftwareIdMap& softwareIdMap() {
  static SoftwareIdMap map;
  return map;
}

}  // namespace zentup
