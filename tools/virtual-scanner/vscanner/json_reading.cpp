/*
 * Helpers that read a JSON configuration with rapidjson, each returning an error text that is
 * empty on success. Each reader checks one key of an object; a missing key is no error and leaves
 * the output as it was. firstError picks the first complaint from a batch of such calls, and
 * readWholeFile and parseObject turn a file into a document that must be an object.
 */
#include "vscanner/json_reading.h"

#include <fstream>
#include <optional>
#include <sstream>

#include <rapidjson/error/en.h>

#include "vscanner/hex_text.h"

namespace zentup::vscanner::json {

std::string checkKeys(const Json& object, const std::set<std::string>& known, const std::string& where) {
  for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
    const std::string key = member->name.GetString();
    // Only the first unknown key is reported, together with where it was found.
    if (known.count(key) == 0) return "unknown key \"" + key + "\" in " + where;
  }
  return "";
}

std::string readNumber(const Json& object, const char* key, unsigned long limit, unsigned long& value) {
  if (!object.HasMember(key)) return "";
  const Json& item = object[key];
  std::optional<unsigned long> number;
  // Accepted as a JSON unsigned integer up to limit or as a text numberFromText reads within
  // limit; negative, fractional or larger values leave number empty and give the complaint.
  if (item.IsUint64() && item.GetUint64() <= limit) number = static_cast<unsigned long>(item.GetUint64());
  if (item.IsString()) number = numberFromText(item.GetString(), limit);
  if (!number) return std::string("\"") + key + "\" must be a number up to " + std::to_string(limit);
  value = *number;
  return "";
}

std::string readText(const Json& object, const char* key, std::string& value) {
  if (!object.HasMember(key)) return "";
  if (!object[key].IsString()) return std::string("\"") + key + "\" must be a text";
  value = object[key].GetString();
  return "";
}

std::string readBool(const Json& object, const char* key, bool& value) {
  if (!object.HasMember(key)) return "";
  if (!object[key].IsBool()) return std::string("\"") + key + "\" must be true or false";
  value = object[key].GetBool();
  return "";
}

std::string readTexts(const Json& object, const char* key, std::vector<std::string>& values) {
  if (!object.HasMember(key)) return "";
  const std::string complaint = std::string("\"") + key + "\" must be a list of texts";
  if (!object[key].IsArray()) return complaint;
  // Collected in a temporary so values stays unchanged when any item is not a text;
  // GetStringLength keeps texts with embedded zero bytes whole.
  std::vector<std::string> texts;
  for (const Json& item : object[key].GetArray()) {
    if (!item.IsString()) return complaint;
    texts.emplace_back(item.GetString(), item.GetStringLength());
  }
  values = std::move(texts);
  return "";
}

std::string readBytes(const Json& object, const char* hexKey, const char* textKey, Bytes& bytes) {
  std::string text;
  // The hex key wins when both are present; the text key is read only without it.
  if (object.HasMember(hexKey)) {
    if (std::string error = readText(object, hexKey, text); !error.empty()) return error;
    const auto parsed = bytesFromHex(text);
    if (!parsed) return std::string("\"") + hexKey + "\" must be hexadecimal byte pairs";
    bytes = *parsed;
    return "";
  }
  if (std::string error = readText(object, textKey, text); !error.empty()) return error;
  bytes = bytesOfText(text);
  return "";
}

// The initializer list is built before the call, so every read in it runs even when an earlier one
// failed; only the first complaint in order is returned.
std::string firstError(std::initializer_list<std::string> errors) {
  for (const std::string& error : errors) {
    if (!error.empty()) return error;
  }
  return "";
}

std::string parseObject(const std::string& text, rapidjson::Document& document, const std::string& what) {
  // Parsing with an explicit length reads exactly the text's bytes.
  document.Parse(text.c_str(), text.size());
  if (document.HasParseError()) {
    return std::string("not valid JSON at offset ") + std::to_string(document.GetErrorOffset()) + ": " +
           rapidjson::GetParseError_En(document.GetParseError());
  }
  if (!document.IsObject()) return what + " must be a JSON object";
  return "";
}

bool readWholeFile(const std::string& path, std::string& content) {
  // Binary mode reads the bytes unchanged; the only failure reported is a file that cannot be
  // opened.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  content = text.str();
  return true;
}

}  // namespace zentup::vscanner::json
