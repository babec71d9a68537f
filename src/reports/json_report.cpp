/*
 * Builds and writes a device report as JSON. writeJsonReport gathers the profile, report name,
 * local time, value lines, raw answers and attached count into a JsonReportContent. jsonReportText
 * serialises it with a RapidJSON pretty writer indented by four spaces, and replaceFileWith puts
 * the text in place through a temporary file. Every text goes through utf8Text before it is
 * written, and raw bytes go out as hexadecimal text.
 */
#include "reports/json_report.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstdio>
#include <cstdlib>

#include "config/errors.h"
#include "config/numbers.h"
#include "logging/process_logs.h"
#include "platform/filesystem.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "reports/json_text.h"

namespace zentup {

namespace {

// Indexed by data set number, and shared by the value-line arrays and the "raw" object so that
// both use the same keys in the same order.
const char* const kDataSetKeys[kDataSetCount] = {"Information", "Health", "Statistics"};

using JsonWriter = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

void writeText(JsonWriter& writer, const std::string& text) {
  const std::string utf8 = utf8Text(text);
  writer.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
}

// Each byte becomes two lower-case digits, high nibble first: {0x0A, 0xF3} gives "0af3", and an
// empty buffer gives "".
std::string hexText(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
  }
  return text;
}

void writeLines(JsonWriter& writer, const ReportLines& lines) {
  writer.StartArray();
  for (const auto& [name, value] : lines) {
    writer.StartObject();
    writer.Key("name");
    writeText(writer, name);
    writer.Key("value");
    writeText(writer, value);
    writer.EndObject();
  }
  writer.EndArray();
}

void writeRaw(JsonWriter& writer, const std::array<Bytes, kDataSetCount>& raw) {
  writer.StartObject();
  for (int set = 0; set < kDataSetCount; ++set) {
    writer.Key(kDataSetKeys[set]);
    const std::string hex = hexText(raw[set]);
    writer.String(hex.data(), static_cast<rapidjson::SizeType>(hex.size()));
  }
  writer.EndObject();
}

}  // namespace

std::string isoLocalTime(const platform::LocalTime& time) {
  // The sign comes from the signed offset, and hours and minutes come from its absolute value: -90
  // gives "-01:30" and 0 gives "+00:00".
  const int offset = std::abs(time.utcOffsetMinutes);
  char text[40];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", time.year, time.month,
                time.day, time.hour, time.minute, time.second, time.millisecond,
                time.utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

int attachedCount(const QueryData& data) {
  const FieldMap& fields = data.results[Information];
  const auto found = fields.find("h");
  // Only the first entry of field "h" counts. A missing field, an empty entry list or text that is
  // not decimal all give 0.
  if (found == fields.end() || found->second.empty()) return 0;
  try {
    return decimalFromText(found->second.front().rawValue);
  } catch (const ConversionError&) {
    return 0;
  }
}

std::string jsonReportText(const JsonReportContent& content) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  writer.SetIndent(' ', 4);
  writer.StartObject();
  writer.Key("profile");
  writeText(writer, content.profile);
  writer.Key("report");
  writeText(writer, content.report);
  writer.Key("time");
  writeText(writer, content.time);
  for (int set = 0; set < kDataSetCount; ++set) {
    writer.Key(kDataSetKeys[set]);
    writeLines(writer, content.lines[set]);
  }
  writer.Key("raw");
  writeRaw(writer, content.raw);
  writer.Key("attached");
  writer.Int(content.attached);
  writer.EndObject();
  // The length comes from GetSize, and a newline ends the file.
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

std::string jsonPathFor(const std::string& summaryLogPath, const std::string& name) {
  return platform::folderPrefixOf(summaryLogPath) + name + ".json";
}

bool replaceFileWith(const std::string& path, const std::string& text) {
  const std::string temporary = path + "." + std::to_string(platform::currentProcessId()) + ".tmp";
  platform::removeFile(temporary);  // left by an earlier process of the same id
  if (!platform::writeNewFile(temporary, text)) return false;
  if (platform::replaceFile(temporary, path)) return true;
  // A failed rename deletes the temporary file; a failed write returns at once.
  platform::removeFile(temporary);
  return false;
}

bool writeJsonReport(const StatLogger& report, const std::string& profile, const QueryData& data) {
  JsonReportContent content;
  content.profile = profile;
  content.report = report.name();
  content.time = isoLocalTime(platform::localTimeNow());
  content.lines = report.valueLines();
  content.raw = data.rawData;
  content.attached = attachedCount(data);
  const std::string path = jsonPathFor(summaryLog().path(), report.name());
  if (replaceFileWith(path, jsonReportText(content))) return true;
  // The failure is only noted at info level, and the caller gets false; nothing is thrown.
  trafficLog().info("Unable to write the report file " + path);
  return false;
}

}  // namespace zentup
