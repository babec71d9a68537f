#include "config/software_id_map.h"

namespace zentup {

bool SoftwareIdMap::load(const std::string&) { return true; }
std::string SoftwareIdMap::normalizeModel(const std::string& model) { return model; }
bool SoftwareIdMap::modelHasSoftwareId(const std::string&, const std::string&) const { return false; }
bool SoftwareIdMap::isKnownSoftwareId(const std::string&) const { return false; }
bool SoftwareIdMap::hasLowSoftwareId(const std::string&) const { return false; }
void SoftwareIdMap::clear() {
  allIds_.clear();
  idsByModel_.clear();
}

SoftwareIdMap& softwareIdMap() {
  static SoftwareIdMap map;
  return map;
}

}  // namespace zentup
