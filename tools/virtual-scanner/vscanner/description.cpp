/*
 * Turns a JSON description into a ScannerDescription. parseDescription parses the text into a
 * document and then calls one reader per top-level key, each filling the config, the rules, the
 * recording path or the scanner behaviour. Every reader in the braced list runs, because the list
 * is built before firstError sees the texts. Lists go through parseList with a per-item parser,
 * and rules read their answer pieces through parseChunk. Values read before an error stay in the
 * description.
 */
#include "vscanner/description.h"

#include "vscanner/json_reading.h"
#include "vscanner/scanner_json.h"

namespace zentup::vscanner {
namespace {

using namespace json;

std::string parseInterface(const Json& item, HidInterface& interface) {
  if (!item.IsObject()) return "every entry of \"hidInterfaces\" must be an object";
  // List elements are evaluated in order, so the empty-path test sees the path readText just
  // filled; an absent "path" leaves the freshly constructed interface's path empty.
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
  // Read as a plain number first and then wrapped in milliseconds; the bound of 3600000 allows
  // delays up to one hour.
  unsigned long delay = 0;
  std::string error = firstError({checkKeys(item, {"hex", "text", "delayMs", "vanish"}, "an answer piece"),
                                  readBytes(item, "hex", "text", chunk.bytes),
                                  readNumber(item, "delayMs", 3600000, delay),
                                  readBool(item, "vanish", chunk.vanish)});
  // Assigned even when an error was found, so the chunk holds whatever delay was read.
  chunk.delay = std::chrono::milliseconds(delay);
  return error;
}

std::string parseRule(const Json& item, Rule& rule) {
  if (!item.IsObject()) return "every rule must be an object";
  // One of the two keys must exist, because readBytes takes the bytes from whichever of "request"
  // and "requestText" is given.
  if (!item.HasMember("request") && !item.HasMember("requestText")) return "every rule needs \"request\" or \"requestText\"";
  std::string error = firstError({
      checkKeys(item, {"request", "requestText", "prefix", "link", "times", "answer"}, "a rule"),
      readBytes(item, "request", "requestText", rule.request),
      readBool(item, "prefix", rule.prefix),
      readText(item, "link", rule.link),
      readNumberInto(item, "times", 1000000, rule.times),
  });
  // A rule without "answer" keeps an empty answer, which is valid; any earlier error is returned
  // before the pieces are looked at.
  if (!error.empty() || !item.HasMember("answer")) return error;
  if (!item["answer"].IsArray()) return "\"answer\" must be a list of pieces";
  for (const Json& piece : item["answer"].GetArray()) {
    AnswerChunk chunk;
    // The first bad piece ends the rule; parseList then drops the partly filled rule.
    if (error = parseChunk(piece, chunk); !error.empty()) return error;
    rule.answer.push_back(std::move(chunk));
  }
  return "";
}

std::string parseLink(const Json& root, ScannerConfig& config) {
  std::string name;
  // An absent or empty "link" is no error and keeps config.kind as it was.
  if (std::string error = readText(root, "link", name); !error.empty() || name.empty()) return error;
  const auto kind = linkKindFromName(name);
  if (!kind) return "unknown link kind \"" + name + "\"";
  config.kind = *kind;
  return "";
}

template <typename Item, typename Parse>
std::string parseList(const Json& root, const char* key, std::vector<Item>& items, Parse parse) {
  // A missing key keeps the items already there; a present list replaces them all, so "rules": []
  // empties the rules.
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

// The optional is set only after a successful parse, so a bad "scanner" object leaves any earlier
// behaviour in place.
std::string parseScanner(const Json& root, std::optional<ScannerBehaviour>& scanner) {
  if (!root.HasMember("scanner")) return "";
  ScannerBehaviour behaviour;
  if (std::string error = parseScannerObject(root["scanner"], behaviour); !error.empty()) return error;
  scanner = std::move(behaviour);
  return "";
}

}  // namespace

std::string parseDescription(const std::string& text, ScannerDescription& description) {
  rapidjson::Document document;
  if (std::string error = parseObject(text, document, "a description"); !error.empty()) return error;
  ScannerConfig& config = description.config;
  return firstError({
      checkKeys(document,
                {"link", "prefix", "suffix", "blockCheck", "baud", "socket", "servicePort", "hidInterfaces", "recording",
                 "rules", "scanner"},
                "the description"),
      parseLink(document, config),
      readNumberInto(document, "prefix", 0xFF, config.serial.prefix),
      readNumberInto(document, "suffix", 0xFF, config.serial.suffix),
      readBool(document, "blockCheck", config.serial.blockCheck),
      readNumberInto(document, "baud", 10000000, config.serial.baudRate),
      readText(document, "socket", config.socketPath),
      readBool(document, "servicePort", config.servicePort),
      readText(document, "recording", description.recordingPath),
      parseList(document, "hidInterfaces", config.hidInterfaces, parseInterface),
      parseList(document, "rules", description.rules, parseRule),
      parseScanner(document, description.scanner),
  });
}

std::string readDescriptionFile(const std::string& path, ScannerDescription& description) {
  std::string content;
  // A file that cannot be read gets its own error; parse errors are prefixed with the path
  // instead.
  if (!readWholeFile(path, content)) return "cannot read " + path;
  const std::string error = parseDescription(content, description);
  return error.empty() ? "" : path + ": " + error;
}

}  // namespace zentup::vscanner
