#include "vscanner/description.h"

#include <fstream>
#include <set>
#include <sstream>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "vscanner/hex_text.h"

namespace zentup::vscanner {
namespace {

using Json = rapidjson::Value;

// Every member of `object` is one of `known`; otherwise an error naming the first stranger.
std::string checkKeys(const Json& object, const std::set<std::string>& known, const std::string& where) {
  for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
    const std::string key = member->name.GetString();
    if (known.count(key) == 0) return "unknown key \"" + key + "\" in " + where;
  }
  return "";
}

// A number given as a JSON integer or as a text in decimal or "0x" hexadecimal.
std::string readNumber(const Json& object, const char* key, unsigned long limit, unsigned long& value) {
  if (!object.HasMember(key)) return "";
  const Json& item = object[key];
  std::optional<unsigned long> number;
  if (item.IsUint64() && item.GetUint64() <= limit) number = static_cast<unsigned long>(item.GetUint64());
  if (item.IsString()) number = numberFromText(item.GetString(), limit);
  if (!number) return std::string("\"") + key + "\" must be a number up to " + std::to_string(limit);
  value = *number;
  return "";
}

template <typename Target>
std::string readNumberInto(const Json& object, const char* key, unsigned long limit, Target& target) {
  unsigned long value = static_cast<unsigned long>(target);
  std::string error = readNumber(object, key, limit, value);
  target = static_cast<Target>(value);
  return error;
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

// Bytes given either as hexadecimal text under `hexKey` or as literal text under `textKey`.
std::string readBytes(const Json& object, const char* hexKey, const char* textKey, Bytes& bytes) {
  std::string text;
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

std::string firstError(std::initializer_list<std::string> errors) {
  for (const std::string& error : errors) {
    if (!error.empty()) return error;
  }
  return "";
}

std::string parseInterface(const Json& item, HidInterface& interface) {
  if (!item.IsObject()) return "every entry of \"hidInterfaces\" must be an object";
  return firstError({
      checkKeys(item, {"path", "vendorId", "productId", "usage", "usagePage", "interfaceNumber", "serialNumber",
                       "manufacturer", "product", "openFails"},
                "a HID interface"),
      readText(item, "path", interface.path),
      readNumberInto(item, "vendorId", 0xFFFF, interface.vendorId),
      readNumberInto(item, "productId", 0xFFFF, interface.productId),
      readNumberInto(item, "usage", 0xFFFF, interface.usage),
      readNumberInto(item, "usagePage", 0xFFFF, interface.usagePage),
      readNumberInto(item, "interfaceNumber", 0x7FFF, interface.interfaceNumber),
      readText(item, "serialNumber", interface.serialNumber),
      readText(item, "manufacturer", interface.manufacturer),
      readText(item, "product", interface.product),
      readBool(item, "openFails", interface.openFails),
      interface.path.empty() ? "every HID interface needs a \"path\"" : "",
  });
}

std::string parseChunk(const Json& item, AnswerChunk& chunk) {
  if (!item.IsObject()) return "every answer piece must be an object";
  unsigned long delay = 0;
  std::string error = firstError({checkKeys(item, {"hex", "text", "delayMs"}, "an answer piece"),
                                  readBytes(item, "hex", "text", chunk.bytes),
                                  readNumber(item, "delayMs", 3600000, delay)});
  chunk.delay = std::chrono::milliseconds(delay);
  return error;
}

std::string parseRule(const Json& item, Rule& rule) {
  if (!item.IsObject()) return "every rule must be an object";
  if (!item.HasMember("request") && !item.HasMember("requestText")) return "every rule needs \"request\" or \"requestText\"";
  std::string error = firstError({
      checkKeys(item, {"request", "requestText", "prefix", "link", "times", "answer"}, "a rule"),
      readBytes(item, "request", "requestText", rule.request),
      readBool(item, "prefix", rule.prefix),
      readText(item, "link", rule.link),
      readNumberInto(item, "times", 1000000, rule.times),
  });
  if (!error.empty() || !item.HasMember("answer")) return error;
  if (!item["answer"].IsArray()) return "\"answer\" must be a list of pieces";
  for (const Json& piece : item["answer"].GetArray()) {
    AnswerChunk chunk;
    if (error = parseChunk(piece, chunk); !error.empty()) return error;
    rule.answer.push_back(std::move(chunk));
  }
  return "";
}

std::string parseLink(const Json& root, ScannerConfig& config) {
  std::string name;
  if (std::string error = readText(root, "link", name); !error.empty() || name.empty()) return error;
  const auto kind = linkKindFromName(name);
  if (!kind) return "unknown link kind \"" + name + "\"";
  config.kind = *kind;
  return "";
}

template <typename Item, typename Parse>
std::string parseList(const Json& root, const char* key, std::vector<Item>& items, Parse parse) {
  if (!root.HasMember(key)) return "";
  if (!root[key].IsArray()) return std::string("\"") + key + "\" must be a list";
  items.clear();
  for (const Json& each : root[key].GetArray()) {
    Item item;
    if (std::string error = parse(each, item); !error.empty()) return error;
    items.push_back(std::move(item));
  }
  return "";
}

}  // namespace

std::string parseDescription(const std::string& json, ScannerDescription& description) {
  rapidjson::Document document;
  document.Parse(json.c_str(), json.size());
  if (document.HasParseError()) {
    return std::string("not valid JSON at offset ") + std::to_string(document.GetErrorOffset()) + ": " +
           rapidjson::GetParseError_En(document.GetParseError());
  }
  if (!document.IsObject()) return "a description must be a JSON object";
  ScannerConfig& config = description.config;
  return firstError({
      checkKeys(document,
                {"link", "prefix", "suffix", "blockCheck", "baud", "socket", "hidInterfaces", "recording", "rules"},
                "the description"),
      parseLink(document, config),
      readNumberInto(document, "prefix", 0xFF, config.serial.prefix),
      readNumberInto(document, "suffix", 0xFF, config.serial.suffix),
      readBool(document, "blockCheck", config.serial.blockCheck),
      readNumberInto(document, "baud", 10000000, config.serial.baudRate),
      readText(document, "socket", config.socketPath),
      readText(document, "recording", description.recordingPath),
      parseList(document, "hidInterfaces", config.hidInterfaces, parseInterface),
      parseList(document, "rules", description.rules, parseRule),
  });
}

std::string readDescriptionFile(const std::string& path, ScannerDescription& description) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read " + path;
  std::ostringstream content;
  content << in.rdbuf();
  const std::string error = parseDescription(content.str(), description);
  return error.empty() ? "" : path + ": " + error;
}

}  // namespace zentup::vscanner
