#pragma once
// modswid.json: which software identifiers each scanner model's firmware may carry.

#include <map>
#include <set>
#include <string>

namespace zentup {

class SoftwareIdMap {
 public:
  // Loads {"Mappings": {model: identifier, ...}}; a model may appear several times.
  bool load(const std::string& path);

  // The model key: the text before the first blank, with "i" appended unless it ends in
  // one; a text without blank stays as it is. Raises ConversionError("str is empty") when
  // the text begins with a blank.
  static std::string normalizeModel(const std::string& model);

  bool modelHasSoftwareId(const std::string& model, const std::string& softwareId) const;
  bool isKnownSoftwareId(const std::string& softwareId) const;
  // Whether the model's smallest identifier (text order) is below 0x1000. Raises
  // ConversionError("not a number") for an identifier that is not hexadecimal.
  bool hasLowSoftwareId(const std::string& model) const;

  void clear();

 private:
  std::set<std::string> allIds_;
  std::map<std::string, std::set<std::string>> idsByModel_;
};

// The process-wide table, loaded once at start-up.
SoftwareIdMap& softwareIdMap();

}  // namespace zentup
