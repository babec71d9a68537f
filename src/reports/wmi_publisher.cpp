#include "reports/wmi_publisher.h"

#include <chrono>
#include <fstream>

#include "config/property_store.h"
#include "config/time_scale.h"
#include "platform/filesystem.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace zentup {

namespace {

inline constexpr const char* kDeviceId = "DeviceID";

bool isDecimalText(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string quotedMofString(const std::string& value) {
  std::string text = "\"";
  for (const char c : value) {
    if (c == '\\' || c == '"') text.push_back('\\');
    text.push_back(c);
  }
  text.push_back('"');
  return text;
}

bool isIdentifierStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool isIdentifierPart(unsigned char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

bool publishedInBody(const std::string& name) {
  return name != kDeviceId && isMofPropertyName(name);
}

void appendClassDeclaration(std::string& mof, const WmiProperties& properties) {
  mof += "[\n";
  mof += "\tDescription (\"The OPOS Scanner Class describes characteristics of Scanner devices.\"):\n";
  mof += "\tToSubClass\n";
  mof += "]\n";
  mof += "class UPOS_Scanner\n";
  mof += "{\n";
  mof += "\t[\n";
  mof += "\t\tread, key,\n";
  mof += "\t\tDescription(\"The Device ID Must be unique for each storage instance\"):\n";
  mof += "\t\tDisableOverride ToSubClass\n";
  mof += "\t]\n";
  mof += "\tstring DeviceID;\n";
  mof += "\n";
  for (const auto& [name, property] : properties) {
    if (!publishedInBody(name)) continue;
    mof += "\t[write (true): ToSubClass]\n";
    mof += std::string("\t") + mofTypeName(property.type) + " " + name + ";\n";
    mof += "\n";
  }
  mof += "};\n";
}

void appendInstance(std::string& mof, const WmiProperties& properties) {
  const auto deviceId = properties.find(kDeviceId);
  const std::string deviceIdValue = deviceId == properties.end() ? "" : deviceId->second.value;
  mof += "instance of UPOS_Scanner\n";
  mof += "{\n";
  mof += std::string("\t") + kDeviceId + "\t=\t" + mofValueText(deviceIdValue, 0) + ";\n";
  for (const auto& [name, property] : properties) {
    if (!publishedInBody(name)) continue;
    mof += "\t" + name + "\t=\t" + mofValueText(property.value, property.type) + ";\n";
  }
  mof += "};\n";
}

}  // namespace

const char* mofTypeName(int type) {
  switch (type) {
    case 1: return "uint32";
    case 2: return "boolean";
    default: return "string";
  }
}

std::string mofValueText(const std::string& value, int type) {
  switch (type) {
    case 1: return isDecimalText(value) ? value : "0";
    case 2:
      if (value == "1") return "true";
      if (value == "0") return "false";
      return value;
    default: return quotedMofString(value);
  }
}

bool isMofPropertyName(const std::string& name) {
  if (name.empty() || !isIdentifierStart(static_cast<unsigned char>(name.front()))) return false;
  for (const char c : name) {
    if (!isIdentifierPart(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string mofText(const WmiProperties& properties) {
  std::string mof;
  mof += "#PRAGMA AUTORECOVER\n";
  mof += "#pragma classflags(\"forceupdate\")\n";
  mof += "#pragma namespace (\"\\\\\\\\.\\\\Root\\\\cimv2\")\n";
  appendClassDeclaration(mof, properties);
  mof += "\n";
  appendInstance(mof, properties);
  mof += "\n";
  return mof;
}

WmiPublisher::WmiPublisher()
    : mofPath_(platform::joinPath(platform::fixedDataFolder(), "temp.MOF")) {}

void WmiPublisher::publish(const WmiProperties& properties) const {
  const std::string mof = mofText(properties);
  const bool keepMofFile = getBoolQuiet(propertyStore(), "dev.mof_debug", false);
  {
    std::ofstream file(mofPath_, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file.is_open()) return;
    file << mof;
  }
  compile();
  if (!keepMofFile) platform::removeFile(mofPath_);
}

namespace {
// mofcomp loads a MOF text in moments; one that has not ended after two minutes is stuck.
constexpr int kCompilerTimeLimitMs = 2 * 60 * 1000;
}  // namespace

// Starts the system's MOF compiler on the MOF file and waits for it, ending it when it
// outlasts its time limit; its result is not reported.
void WmiPublisher::compile() const {
  const std::string compiler = platform::mofCompilerPath();
  if (compiler.empty()) return;
  platform::ProcessRequest request;
  request.arguments = {compiler, mofPath_};
  request.captureOutput = false;
  request.timeLimit = std::chrono::milliseconds(scaledMilliseconds(kCompilerTimeLimitMs));
  platform::runProcess(request);
}

}  // namespace zentup
