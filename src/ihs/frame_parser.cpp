/*
 * Loads the JSON parser tables and turns delimited answer bytes into parsed fields.
 * loadParserTables fills one ParserTable per data set. parseResponse cuts an answer into field
 * texts at the link's start and end bytes and passes each to parseField. parseField finds the
 * key's entry, builds the name and values, refines them with the entry's prefix and value rules,
 * and appends the field under its key. Tables must be loaded before answers are parsed, because a
 * key with no entry is only logged.
 */
#include "ihs/frame_parser.h"

#include <rapidjson/document.h>

#include <iostream>
#include <vector>

#include "config/property_store.h"
#include "logging/process_logs.h"
#include "logging/profiler.h"

namespace zentup {

namespace {

const rapidjson::Value* member(const rapidjson::Value& object, const char* name) {
  const auto found = object.FindMember(name);
  return found == object.MemberEnd() ? nullptr : &found->value;
}

std::string textOf(const rapidjson::Value& value) {
  return std::string(value.GetString(), value.GetStringLength());
}

// The string members of an optional rule object, in file order.
std::vector<std::pair<std::string, std::string>> rulesOf(const rapidjson::Value& entry,
                                                         const char* name) {
  std::vector<std::pair<std::string, std::string>> rules;
  const rapidjson::Value* object = member(entry, name);
  if (!object || !object->IsObject()) return rules;
  for (const auto& rule : object->GetObject()) {
    if (rule.value.IsString()) rules.emplace_back(textOf(rule.name), textOf(rule.value));
  }
  return rules;
}

// An entry counts only with a mask from 0 to 3 and string key and name; "value" must be present
// but may be of any type, and entryFrom keeps it only when it is a string.
bool isUsableEntry(const rapidjson::Value& entry) {
  if (!entry.IsObject()) return false;
  const rapidjson::Value* mask = member(entry, "mask");
  const rapidjson::Value* key = member(entry, "key");
  const rapidjson::Value* name = member(entry, "name");
  if (!mask || !key || !name || !member(entry, "value")) return false;
  if (!mask->IsInt() || mask->GetInt() < 0 || mask->GetInt() > 3) return false;
  return key->IsString() && name->IsString();
}

// A missing, non-integer or out-of-range type falls back to 0, the string type; a type of 5 gives
// 0.
int wmiTypeOf(const rapidjson::Value& entry) {
  const rapidjson::Value* type = member(entry, "type");
  if (!type || !type->IsInt()) return 0;
  const int value = type->GetInt();
  return value >= 0 && value <= 2 ? value : 0;
}

ParserEntry entryFrom(const rapidjson::Value& entry) {
  ParserEntry parsed;
  parsed.name = textOf(*member(entry, "name"));
  const rapidjson::Value& value = *member(entry, "value");
  if (value.IsString()) parsed.value = textOf(value);
  parsed.complexIdentifier = rulesOf(entry, "complexIdentifier");
  parsed.complexValue = rulesOf(entry, "complexValue");
  parsed.type = wmiTypeOf(entry);
  parsed.mask = member(entry, "mask")->GetInt();
  return parsed;
}

ParserTable tableFrom(const rapidjson::Value& entries) {
  ParserTable table;
  for (const auto& entry : entries.GetArray()) {
    // Assigning through operator[] lets a later entry with the same key replace an earlier one.
    if (isUsableEntry(entry)) table[textOf(*member(entry, "key"))] = entryFrom(entry);
  }
  return table;
}

const char* const kSectionNames[kDataSetCount] = {"Information", "Health", "Statistics"};

// Cuts at every '!' and keeps empty words: "!K!S!V" gives "", "K", "S", "V", and text without '!'
// gives one word.
std::vector<std::string> splitAtBang(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (true) {
    const std::size_t bang = text.find('!', start);
    words.push_back(text.substr(start, bang == std::string::npos ? std::string::npos : bang - start));
    if (bang == std::string::npos) return words;
    start = bang + 1;
  }
}

void logUnmatchedKey(const std::string& key) {
  trafficLog() << "Error parsing IHS frame, could not match identifier: \"" << key
               << "\" against parser table";
  trafficLog().endLine();
}

void applyPrefixRules(const std::string& field, const ParserEntry& entry, IHSField& parsed) {
  for (const auto& [prefix, name] : entry.complexIdentifier) {
    if (!field.starts_with(prefix)) continue;
    parsed.name = name;
    parsed.rawValue = field.substr(prefix.size());
    parsed.displayValue = parsed.rawValue;
    return;
  }
}

void applyValueRules(const ParserEntry& entry, IHSField& parsed) {
  for (const auto& [raw, display] : entry.complexValue) {
    if (parsed.rawValue != raw) continue;
    parsed.displayValue = display;
    return;
  }
}

std::string readParserTables(const std::string& path, std::array<ParserTable, kDataSetCount>& tables) {
  rapidjson::Document document;
  if (!parseJsonFile(path, document) || !document.IsObject()) {
    const std::string message = "Error encountered while processing " + path;
    std::cout << message << std::endl;
    trafficLog().info(message);
    return "Failed to parse json: " + path;
  }
  for (int set = 0; set < kDataSetCount; ++set) {
    const rapidjson::Value* section = member(document, kSectionNames[set]);
    // A present section replaces its table whole; a missing one leaves the caller's table
    // untouched.
    if (section && section->IsArray()) tables[set] = tableFrom(*section);
  }
  return {};
}

}  // namespace

std::string loadParserTables(const std::string& path,
                             std::array<ParserTable, kDataSetCount>& tables) {
  const ProfiledScope timing("IHS::PRFDataInit");
  return readParserTables(path, tables);
}

std::string parseResponse(QueryData& data, int dataSet, const Bytes& bytes, FieldDelimiters delimiters) {
  if (bytes.empty()) return kSourceDataEmpty;
  if (bytes.front() != 0x01 && bytes.back() != 0x04) return kPoorlyFormattedData;
  if (dataSet < 0 || dataSet >= kDataSetCount) return kOptionOutOfRange;
  const ParserTable& table = data.parserTables[dataSet];
  FieldMap& results = data.results[dataSet];
  // The buffer is emptied only by a start byte: two end bytes in a row parse the same
  // text twice, and bytes before the first start byte form a field of their own.
  std::string buffer;
  bool collecting = true;
  // Bytes after an end byte are dropped until the next start byte, since collecting stays off
  // until then.
  for (const std::uint8_t byte : bytes) {
    if (byte == delimiters.start) {
      buffer.clear();
      collecting = true;
    } else if (byte == delimiters.end) {
      collecting = false;
      if (!buffer.empty()) parseField(buffer, table, results);
    } else if (collecting) {
      buffer.push_back(static_cast<char>(byte));
    }
  }
  return {};
}

void parseField(const std::string& field, const ParserTable& table, FieldMap& results) {
  if (field.empty()) return;
  IHSField parsed;
  // Without a '!' the key is the first character and the rest is the raw value: "A1.2" gives key
  // "A" and raw value "1.2".
  parsed.key = field.substr(0, 1);
  const bool bangField = field.front() == '!';
  if (bangField) {
    const std::vector<std::string> words = splitAtBang(field);
    // A bang field of fewer than four words keeps "!" as its key, with empty subidentifier and raw
    // value; words past the fourth are ignored.
    if (words.size() >= 4) {
      parsed.key = words[1];
      parsed.subIdentifier = words[2];
      parsed.rawValue = words[3];
    }
  }
  const auto found = table.find(parsed.key);
  if (found == table.end()) {
    logUnmatchedKey(parsed.key);
    return;
  }
  const ParserEntry& entry = found->second;
  if (bangField) {
    // A bang field's name joins the entry name and subidentifier with '_', and its display value
    // stays empty unless a rule below sets it.
    parsed.name = entry.name + "_" + parsed.subIdentifier;
  } else {
    parsed.rawValue = field.substr(1);
    parsed.name = entry.name;
    parsed.displayValue = parsed.rawValue.empty() ? entry.value : parsed.rawValue;
  }
  // Prefix rules test the whole field text, first match in file order, and replace the name and
  // both values with the text after the prefix; value rules then map the final raw value by exact
  // match.
  applyPrefixRules(field, entry, parsed);
  applyValueRules(entry, parsed);
  // Results are keyed by the parsed key, so bang fields gather under their second word.
  std::vector<IHSField>& fields = results[parsed.key];
  fields.push_back(std::move(parsed));
}

}  // namespace zentup
