#include "vscanner/scanner_json.h"

#include "vscanner/json_reading.h"

namespace zentup::vscanner {
namespace {

using namespace json;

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
  if (object["attached"].Size() > kMaxAttachedDevices) {
    return "\"attached\" holds at most " + std::to_string(kMaxAttachedDevices) + " devices";
  }
  attached.clear();
  for (const Json& item : object["attached"].GetArray()) {
    DeviceFields device;
    if (std::string error = parseDevice(item, device, kDeviceKeys, "an attached device"); !error.empty()) return error;
    attached.push_back(std::move(device));
  }
  return "";
}

}  // namespace

std::string parseScannerObject(const rapidjson::Value& object, ScannerBehaviour& behaviour) {
  std::set<std::string> known = kDeviceKeys;
  known.insert({"attached", "servicePortBufferSize", "synCount", "answerDelayMs", "silent"});
  unsigned long delay = static_cast<unsigned long>(behaviour.answerDelay.count());
  std::string error = firstError({
      parseDevice(object, behaviour.device, known, "the scanner"),
      parseAttached(object, behaviour.attached),
      readNumberInto(object, "servicePortBufferSize", 0xFFFFFFFFul, behaviour.servicePortBufferSize),
      readNumberInto(object, "synCount", 1000, behaviour.synCount),
      readNumber(object, "answerDelayMs", 3600000, delay),
      readBool(object, "silent", behaviour.silent),
  });
  behaviour.answerDelay = std::chrono::milliseconds(delay);
  return error.empty() ? checkFieldTexts(behaviour) : error;
}

std::string readScannerFile(const std::string& path, ScannerBehaviour& behaviour) {
  std::string content;
  if (!readWholeFile(path, content)) return "cannot read " + path;
  rapidjson::Document document;
  std::string error = parseObject(content, document, "a scanner");
  if (error.empty()) error = parseScannerObject(document, behaviour);
  return error.empty() ? "" : path + ": " + error;
}

}  // namespace zentup::vscanner
