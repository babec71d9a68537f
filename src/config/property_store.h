#pragma once
// properties.json in memory, and the typed getters every part of the program reads its
// settings with. A key with dots ("dev.profiling") walks nested objects and never
// reports; a plain key that is missing or of another type is reported (summary log, and
// standard error unless -Xnowmi) while the store's report-missing flag is set.

#include <rapidjson/document.h>

#include <string>

namespace zentup {

class Logger;

class PropertyStore {
 public:
  PropertyStore();
  PropertyStore(const PropertyStore&) = delete;
  PropertyStore& operator=(const PropertyStore&) = delete;

  const std::string& path() const { return path_; }
  rapidjson::Document& document() { return document_; }
  const rapidjson::Document& document() const { return document_; }

  bool reportMissing() const { return reportMissing_; }
  void setReportMissing(bool on) { reportMissing_ = on; }

  // Where not-found messages go: one line in `summary` (file only) and, when
  // copyToStandardError is set, standard error.
  void setMissingReport(Logger* summary, bool copyToStandardError);
  Logger* missingLog() const { return missingLog_; }
  bool missingToStandardError() const { return missingToStandardError_; }

  // Stores the path and parses the whole file; true only when the root is an object.
  bool load(const std::string& path);

 private:
  std::string path_;
  rapidjson::Document document_;
  bool reportMissing_ = true;
  Logger* missingLog_ = nullptr;
  bool missingToStandardError_ = true;
};

bool loadProperties(const std::string& path, PropertyStore& store);

// Parses a whole file; false when it cannot be read, is not JSON or nests deeper than any
// configuration file does. A leading UTF-8 byte-order mark is skipped. Every configuration
// file is read through this.
bool parseJsonFile(const std::string& path, rapidjson::Document& document);

// Writes the value in the pretty form (four-space indent) through a 64 KiB buffer. The
// file is replaced in one step: written beside the target, then renamed over it, so a
// crash or a full disk never leaves a truncated file.
bool writeJsonFile(const rapidjson::Value& value, const std::string& path);

// "null", "bool", "object", "array", "string" or "number".
const char* jsonTypeName(const rapidjson::Value& value);
// A JSON number as a 32-bit integer (fractions cut, out-of-range values clamped).
int jsonToInt(const rapidjson::Value& value);

const rapidjson::Value* getValue(const PropertyStore& store, const std::string& key,
                                 const std::string& typeName);
bool getBool(const PropertyStore& store, const std::string& key, bool fallback);
int getNumber(const PropertyStore& store, const std::string& key, int fallback);
std::string getString(const PropertyStore& store, const std::string& key,
                      const std::string& fallback);

// Clears the report-missing flag for its lifetime: reads inside it are quiet.
class QuietReads {
 public:
  explicit QuietReads(PropertyStore& store) : store_(store), saved_(store.reportMissing()) {
    store_.setReportMissing(false);
  }
  ~QuietReads() { store_.setReportMissing(saved_); }
  QuietReads(const QuietReads&) = delete;
  QuietReads& operator=(const QuietReads&) = delete;

 private:
  PropertyStore& store_;
  bool saved_;
};

bool getBoolQuiet(PropertyStore& store, const std::string& key, bool fallback);
int getNumberQuiet(PropertyStore& store, const std::string& key, int fallback);
std::string getStringQuiet(PropertyStore& store, const std::string& key,
                           const std::string& fallback);

// The process-wide properties, reporting into the summary log.
PropertyStore& propertyStore();

}  // namespace zentup
