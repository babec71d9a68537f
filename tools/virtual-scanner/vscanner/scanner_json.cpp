/*
 * Reads a scanner's description from JSON into a ScannerBehaviour. Every parser returns an error
 * text that is empty on success. The larger ones gather their steps in a braced list, so every
 * step runs even after one has failed, and the behaviour may be partly filled when an error comes
 * back. An absent "attached", "update", "recordAnswers" or "afterUpdate" leaves what the behaviour
 * already holds. Control characters in field texts are checked only after everything else has
 * parsed.
 */
#include "vscanner/scanner_json.h"

#include <optional>

#include "vscanner/json_reading.h"

namespace zentup::vscanner {
namespace {

using namespace json;

// The keys of one device: an attached device accepts only these, while the scanner object adds its
// own keys to them.
const std::set<std::string> kDeviceKeys{"modelNumber", "firmwareRevision", "applicationId", "configurationId",
                                        "serialNumber", "information",     "health",        "statistics"};

std::string parseDevice(const Json& object, DeviceFields& device, const std::set<std::string>& known,
                        const std::string& where) {
  if (!object.IsObject()) return where + " must be an object";
  return firstError({
      checkKeys(object, known, where),
      readText(object, "modelNumber", device.modelNumber),
      readText(object, "firmwareRevision", device.firmwareRevision),
      readText(object, "applicationId", device.applicationId),
      readText(object, "configurationId", device.configurationId),
      readText(object, "serialNumber", device.serialNumber),
      readTexts(object, "information", device.information),
      readTexts(object, "health", device.health),
      readTexts(object, "statistics", device.statistics),
  });
}

std::string parseAttached(const Json& object, std::vector<DeviceFields>& attached) {
  if (!object.HasMember("attached")) return "";
  if (!object["attached"].IsArray()) return "\"attached\" must be a list of devices";
  // A list longer than kMaxAttachedDevices is refused before anything in `attached` is replaced.
  if (object["attached"].Size() > kMaxAttachedDevices) {
    return "\"attached\" holds at most " + std::to_string(kMaxAttachedDevices) + " devices";
  }
  // A present list replaces the old one entirely; when an entry fails, the devices read before it
  // stay in `attached`.
  attached.clear();
  for (const Json& item : object["attached"].GetArray()) {
    DeviceFields device;
    if (std::string error = parseDevice(item, device, kDeviceKeys, "an attached device"); !error.empty()) return error;
    attached.push_back(std::move(device));
  }
  return "";
}

std::optional<RecordAnswer> recordAnswerNamed(const std::string& name) {
  if (name == "ACK") return RecordAnswer::Ack;
  if (name == "NAK") return RecordAnswer::Nak;
  if (name == "CANCEL") return RecordAnswer::Cancel;
  if (name == "BELL") return RecordAnswer::Bell;
  if (name == "SILENT") return RecordAnswer::Silent;
  if (name == "VANISH") return RecordAnswer::Vanish;
  return std::nullopt;
}

std::string parseRecordAnswer(const Json& item, ScriptedRecordAnswer& scripted) {
  if (!item.IsObject()) return "every entry of \"recordAnswers\" must be an object";
  std::string name;
  std::string error = firstError({checkKeys(item, {"record", "answer", "times"}, "a record answer"),
                                  readNumberInto(item, "record", 10000000, scripted.record),
                                  readText(item, "answer", name), readNumberInto(item, "times", 1000000, scripted.times)});
  if (!error.empty()) return error;
  // "record" is required and counts from 1; "times" may be left out and then keeps the value
  // ScriptedRecordAnswer starts with.
  if (!item.HasMember("record") || scripted.record < 1) return "every record answer needs a \"record\" from 1";
  const std::optional<RecordAnswer> answer = recordAnswerNamed(name);
  // Matching is exact and case-sensitive, so "ack" is refused.
  if (!answer) return "\"answer\" must be ACK, NAK, CANCEL, BELL, SILENT or VANISH, not \"" + name + "\"";
  scripted.answer = *answer;
  return "";
}

std::string parseRecordAnswers(const Json& object, std::vector<ScriptedRecordAnswer>& answers) {
  if (!object.HasMember("recordAnswers")) return "";
  if (!object["recordAnswers"].IsArray()) return "\"recordAnswers\" must be a list";
  // As with "attached", a present list replaces the old answers, and the entries read before a
  // failing one stay.
  answers.clear();
  for (const Json& item : object["recordAnswers"].GetArray()) {
    ScriptedRecordAnswer scripted;
    if (std::string error = parseRecordAnswer(item, scripted); !error.empty()) return error;
    answers.push_back(scripted);
  }
  return "";
}

std::string parseAfterUpdate(const Json& object, FirmwareIdentity& identity) {
  if (!object.HasMember("afterUpdate")) return "";
  const Json& after = object["afterUpdate"];
  if (!after.IsObject()) return "\"afterUpdate\" must be an object";
  return firstError({checkKeys(after, {"firmwareRevision", "applicationId", "configurationId"}, "\"afterUpdate\""),
                     readText(after, "firmwareRevision", identity.firmwareRevision),
                     readText(after, "applicationId", identity.applicationId),
                     readText(after, "configurationId", identity.configurationId)});
}

std::string parseUpdate(const Json& object, UpdateBehaviour& update) {
  if (!object.HasMember("update")) return "";
  const Json& item = object["update"];
  if (!item.IsObject()) return "\"update\" must be an object";
  // readNumber fills an unsigned long, so the delay is copied out of the chrono value and, after
  // all the reads, back into it; the bound 3600000 ms is one hour.
  unsigned long delay = static_cast<unsigned long>(update.restartDelay.count());
  std::string error = firstError({
      checkKeys(item,
                {"restartDelayMs", "instantAck", "recordAnswers", "blockAnswer", "alternativeTransfer",
                 "alternativeFails", "statusReplies", "afterUpdate"},
                "\"update\""),
      readNumber(item, "restartDelayMs", 3600000, delay),
      readBool(item, "instantAck", update.instantAck),
      parseRecordAnswers(item, update.recordAnswers),
      readNumberInto(item, "blockAnswer", 0xFF, update.blockAnswer),
      readBool(item, "alternativeTransfer", update.alternativeTransfer),
      readBool(item, "alternativeFails", update.alternativeFails),
      readTexts(item, "statusReplies", update.statusReplies),
      parseAfterUpdate(item, update.afterUpdate),
  });
  // The delay is stored even when an error came back, like every other field read above.
  update.restartDelay = std::chrono::milliseconds(delay);
  return error;
}

}  // namespace

std::string parseScannerObject(const rapidjson::Value& object, ScannerBehaviour& behaviour) {
  // The scanner object takes the device keys for its own identity plus the scanner-wide keys.
  std::set<std::string> known = kDeviceKeys;
  known.insert({"attached", "servicePortBufferSize", "synCount", "answerDelayMs", "silent", "update"});
  // As in parseUpdate, answerDelayMs goes through an unsigned long and back.
  unsigned long delay = static_cast<unsigned long>(behaviour.answerDelay.count());
  std::string error = firstError({
      parseDevice(object, behaviour.device, known, "the scanner"),
      parseAttached(object, behaviour.attached),
      readNumberInto(object, "servicePortBufferSize", 0xFFFFFFFFul, behaviour.servicePortBufferSize),
      readNumberInto(object, "synCount", 1000, behaviour.synCount),
      readNumber(object, "answerDelayMs", 3600000, delay),
      readBool(object, "silent", behaviour.silent),
      parseUpdate(object, behaviour.update),
  });
  behaviour.answerDelay = std::chrono::milliseconds(delay);
  // Control characters are looked for only once the object has parsed without error, across the
  // scanner and every attached device.
  return error.empty() ? checkFieldTexts(behaviour) : error;
}

std::string readScannerFile(const std::string& path, ScannerBehaviour& behaviour) {
  std::string content;
  if (!readWholeFile(path, content)) return "cannot read " + path;
  rapidjson::Document document;
  std::string error = parseObject(content, document, "a scanner");
  if (error.empty()) error = parseScannerObject(document, behaviour);
  // Every error from the file is prefixed with its path, such as "scanner.json: \"attached\" must
  // be a list of devices".
  return error.empty() ? "" : path + ": " + error;
}

}  // namespace zentup::vscanner
