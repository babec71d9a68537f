#include "reports/wmi_publisher.h"

#include <chrono>

#include "config/property_store.h"
#include "config/time_scale.h"
#include "platform/filesystem.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace zentup {

namespace {

inline constexpr const char* kDeviceId = "DeviceID";

// mofcomp loads a MOF text in moments; one that has not ended after two minutes is stuck.
constexpr int kCompilerTimeLimitMs = 2 * 60 * 1000;

bool isDecimalText(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool isHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void appendHexEscape(std::string& text, unsigned char c) {
  static const char digits[] = "0123456789ABCDEF";
  text += "\\x";
  text.push_back(digits[c >> 4]);
  text.push_back(digits[c & 0x0F]);
}

// The escape of one byte inside a MOF string; empty when it stands for itself.
const char* namedEscape(unsigned char c) {
  switch (c) {
    case '\\': return "\\\\";
    case '"': return "\\\"";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return "";
  }
}

// A MOF string of the value: control bytes cannot break the line or the string. A hexadecimal
// escape takes up to four digits, so a hexadecimal digit right after one is escaped as well.
std::string quotedMofString(const std::string& value) {
  std::string text = "\"";
  bool afterHexEscape = false;
  for (const char byte : value) {
    const auto c = static_cast<unsigned char>(byte);
    if (const char* escape = namedEscape(c); *escape != '\0') {
      text += escape;
      afterHexEscape = false;
    } else if (c < 0x20 || (afterHexEscape && isHexDigit(c))) {
      appendHexEscape(text, c);
      afterHexEscape = true;
    } else {
      text.push_back(byte);
      afterHexEscape = false;
    }
  }
  text.push_back('"');
  return text;
}

bool isBooleanText(const std::string& value) { return value == "1" || value == "0"; }

bool isIdentifierStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool isIdentifierPart(unsigned char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

// A boolean whose value is neither 1 nor 0 has no MOF text: it is left out, as a name that
// cannot stand as a property is.
bool publishedInBody(const std::string& name, const WmiProperty& property) {
  if (name == kDeviceId || !isMofPropertyName(name)) return false;
  return property.type != 2 || isBooleanText(property.value);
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
    if (!publishedInBody(name, property)) continue;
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
    if (!publishedInBody(name, property)) continue;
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
      return "";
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

WmiPublishing WmiPublishing::read(PropertyStore& store) {
  return WmiPublishing{getBoolQuiet(store, "dev.mof_debug", false), zentup::timeScalePercent(store)};
}

WmiPublisher::WmiPublisher(const WmiPublishing& settings)
    : settings_(settings),
      mofPath_(platform::joinPath(platform::fixedDataFolder(),
                                  "temp-" + std::to_string(platform::currentProcessId()) + ".MOF")) {}

void WmiPublisher::publish(const WmiProperties& properties) const {
  // The name is this run's own: what is already there (the run's previous MOF file kept by
  // "dev.mof_debug", one left by an ended process with the same id, a planted link) goes
  // first. Removing a link never touches its target, and the new file is created only
  // where nothing is.
  platform::removeFile(mofPath_);
  if (!platform::writeNewFile(mofPath_, mofText(properties))) return;
  compile();
  if (!settings_.keepMofFile) platform::removeFile(mofPath_);
}

// Starts the system's MOF compiler (mofcomp: found through the search path on POSIX, by its
// full path in the system's wbem folder on Windows) on the MOF file and waits for it, ending
// it when it outlasts its time limit; its result is not reported.
void WmiPublisher::compile() const {
  const std::string compiler = platform::mofCompilerPath();
  if (compiler.empty()) return;
  platform::ProcessRequest request;
  request.arguments = {compiler, mofPath_};
  request.captureOutput = false;
  request.timeLimit = std::chrono::milliseconds(scaledMilliseconds(kCompilerTimeLimitMs, settings_.timeScalePercent));
  platform::runProcess(request);
}

}  // namespace zentup
