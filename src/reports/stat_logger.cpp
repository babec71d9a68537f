/*
 * Writes one device's query result as a .PRF report beside the summary log and mirrors its lines
 * into the summary log and, optionally, the console. Print drives the sequence. It opens the
 * report file and writes the raw dumps. Then, for each data set, it writes a heading and the value
 * lines chosen by mask bit 0, collecting WMI properties from fields with mask bit 1. consoleEcho_
 * is set per data set from the store and cleared afterwards, so only that set's lines reach the
 * console. The collected properties reach the publish callback only when both WMI flags are set.
 */
#include "reports/stat_logger.h"

#include <iostream>
#include <map>

#include "config/property_store.h"
#include "logging/banner.h"
#include "logging/process_logs.h"
#include "logging/profiler.h"
#include "platform/paths.h"

namespace zentup {

namespace {

struct DumpLabels {
  const char* hex;
  const char* characters;
};

// Labels of the raw data lines, 26 characters each, per data set.
const DumpLabels kDumpLabels[kDataSetCount] = {
    {"Information Raw Data    : ", "Information String Data : "},
    {"Health Raw Data         : ", "Health String Data      : "},
    {"Statistics Hex Data     : ", "Statistics Raw Data     : "},
};

// Indexed by data set. Each switch defaults to false and turns on console echo for that set only.
const char* const kConsoleSwitches[kDataSetCount] = {"ConsoleInfo", "ConsoleHealth",
                                                      "ConsoleStatistics"};

void summaryLine(const std::string& text) {
  Logger& summary = summaryLog();
  summary << text;
  summary.endLine();
}

// A data set without a name gets an empty heading, so its comment line is just "# ".
std::string nameOf(const std::map<int, std::string>& names, int dataSet) {
  const auto found = names.find(dataSet);
  return found == names.end() ? std::string() : found->second;
}

// reportLines and collectWmiProperties share these fallbacks, so the report and WMI use the same
// names and values.
std::string displayName(const IHSField& field) { return field.name.empty() ? field.key : field.name; }

std::string displayValue(const IHSField& field) {
  return field.displayValue.empty() ? field.rawValue : field.displayValue;
}

}  // namespace

// For example, bytes {0x0A, 0xFF} under label L give "L0a ff ", with a trailing space after the
// last byte.
std::string hexDump(const std::string& label, const Bytes& bytes) {
  if (bytes.empty()) return {};
  static const char digits[] = "0123456789abcdef";
  std::string text = label;
  for (const std::uint8_t byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
    text.push_back(' ');
  }
  return text;
}

std::string characterDump(const std::string& label, const Bytes& bytes) {
  if (bytes.empty()) return {};
  // Bytes are copied as they are, control bytes included.
  return label + std::string(bytes.begin(), bytes.end());
}

StatLogger::StatLogger(std::string name, bool wmiEligible, bool publishWmi, PropertyStore& store, Publish publish)
    : Logger(true),
      name_(std::move(name)),
      wmiEligible_(wmiEligible),
      publishWmi_(publishWmi),
      store_(store),
      publish_(std::move(publish)) {
  // The default callback reads WmiPublishing from store_ at each publish, so it uses the settings
  // as they are at that moment rather than at construction.
  if (!publish_) {
    publish_ = [this](const WmiProperties& properties) {
      WmiPublisher(WmiPublishing::read(store_)).publish(properties);
    };
  }
}

std::string prfPathFor(const std::string& summaryLogPath, const std::string& name) {
  return platform::folderPrefixOf(summaryLogPath) + name + ".PRF";
}

std::string StatLogger::prfPath() const { return prfPathFor(summaryLog().path(), name_); }

void StatLogger::commentLine(const std::string& text, bool toSummary) {
  const std::string line = "# " + text;
  if (consoleEcho_) std::cout << line << '\n';
  if (toSummary) summaryLine(line);
  *this << line;
  endLine();
}

void StatLogger::valueLine(const std::string& name, const std::string& value) {
  if (consoleEcho_) std::cout << name << ':' << value << '\n';
  summaryLog().fileLine(name + ":" + value);
  *this << name << " = " << value;
  endLine();
}

std::string StatLogger::Print(const QueryData& data) {
  const ProfiledScope timing("StatLogger::Print");
  // The file must be open before the first commentLine, because every line is also streamed into
  // this logger.
  open(prfPath());
  writeRawDataLines(data);
  // The raw dumps never reach the summary log (toSummary is false), so the summary's first line
  // for this report is the timestamp.
  summaryLine(timeStamp());
  wmiProperties_.clear();
  // Both are reset on every call so the accessors reflect only this Print. A data set with an
  // empty parser table is skipped and keeps an empty ReportLines.
  valueLines_ = {};
  for (int set = 0; set < kDataSetCount; ++set) {
    consoleEcho_ = getBool(store_, kConsoleSwitches[set], false);
    commentLine(nameOf(data.dataSetNames, set), true);
    if (!data.parserTables[set].empty()) printDataSet(data, set);
    consoleEcho_ = false;
  }
  // Publishing waits until every data set has contributed its properties and comes before the
  // closing lines.
  if (publishWmi_ && wmiEligible_) publishInstance();
  commentLine("", true);
  commentLine("End of data", true);
  close();
  return {};
}

void StatLogger::writeRawDataLines(const QueryData& data) {
  commentLine(bannerText(), false);
  commentLine("Raw data from device", false);
  for (int set = 0; set < kDataSetCount; ++set) {
    commentLine(hexDump(kDumpLabels[set].hex, data.rawData[set]), false);
    commentLine(characterDump(kDumpLabels[set].characters, data.rawData[set]), false);
  }
}

// Mask bit 0 selects report lines. An entry with mask 3 is shown and published, mask 2 only
// published, and mask 1 only shown. The std::map sorts by name and merges equal names, with
// operator[] letting the later field win.
ReportLines reportLines(const QueryData& data, int dataSet) {
  const ParserTable& table = data.parserTables[dataSet];
  std::map<std::string, std::string> lines;
  for (const auto& [key, fields] : data.results[dataSet]) {
    const auto entry = table.find(key);
    if (entry == table.end() || (entry->second.mask & 1) == 0) continue;
    for (const IHSField& field : fields) lines[displayName(field)] = displayValue(field);
  }
  return ReportLines(lines.begin(), lines.end());
}

void StatLogger::printDataSet(const QueryData& data, int dataSet) {
  // Stored before writing, so valueLines() holds exactly the lines this call wrote.
  valueLines_[dataSet] = reportLines(data, dataSet);
  for (const auto& [name, value] : valueLines_[dataSet]) valueLine(name, value);
  // Collected whether or not this report is WMI-eligible; publishInstance is reached only when
  // wmiEligible_ is also set.
  if (publishWmi_) collectWmiProperties(data, dataSet);
}

// The first field of a display name stays.
void StatLogger::collectWmiProperties(const QueryData& data, int dataSet) {
  const ParserTable& table = data.parserTables[dataSet];
  for (const auto& [key, fields] : data.results[dataSet]) {
    const auto entry = table.find(key);
    if (entry == table.end() || (entry->second.mask & 2) == 0) continue;
    for (const IHSField& field : fields) {
      const std::string name = displayName(field);
      wmiProperties_.try_emplace(name, WmiProperty{name, displayValue(field), entry->second.type, entry->second.mask});
    }
  }
}

void StatLogger::publishInstance() {
  // DeviceID becomes a copy of the SerialNumber property, whose inner name stays "SerialNumber".
  // Without a SerialNumber, no DeviceID entry is added.
  const auto serialNumber = wmiProperties_.find("SerialNumber");
  if (serialNumber != wmiProperties_.end()) wmiProperties_["DeviceID"] = serialNumber->second;
  publish_(wmiProperties_);
}

}  // namespace zentup
