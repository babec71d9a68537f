#pragma once
// The machine-readable form of a device report: "<name>.json" beside "<name>.PRF", holding
// the same value lines per data set, the raw answers as hexadecimal text and the number of
// attached devices the scanner reports. The file is written whole under a temporary name and
// then renamed over the previous one, so a reader never sees half a file. The form is
// described by docs/report.schema.json. Used from the owner's thread only.

#include <array>
#include <string>

#include "fields/ihs_types.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "reports/stat_logger.h"

namespace zentup {

// What one .json file says.
struct JsonReportContent {
  std::string profile;  // the interface profile of the run
  std::string report;   // the report's name: the profile, or profile + "Attached" + n
  std::string time;     // when the report was written (isoLocalTime)
  std::array<ReportLines, kDataSetCount> lines;
  std::array<Bytes, kDataSetCount> raw;
  int attached = 0;
};

// "2026-12-17T03:20:31.042+01:00": ISO 8601 local time with milliseconds and the offset
// from UTC.
std::string isoLocalTime(const platform::LocalTime& time);

// The attached device count of the Information field "h" (decimal); 0 when the field is
// missing or not a number.
int attachedCount(const QueryData& data);

// The JSON text: an object with "profile", "report", "time", one array of
// {"name", "value"} objects per data set ("Information", "Health", "Statistics"), "raw"
// (per data set the answer's bytes as lower-case hexadecimal digits) and "attached".
// Texts that are not UTF-8 are taken byte for byte as ISO 8859-1 characters, so the file
// is always valid JSON.
std::string jsonReportText(const JsonReportContent& content);

// The report file beside the summary log: its folder + name + ".json".
std::string jsonPathFor(const std::string& summaryLogPath, const std::string& name);

// Writes `text` to a new file beside `path` (`path` + "." + process id + ".tmp") and renames
// it to `path`, replacing what was there. False when either step fails; no temporary file
// is left behind.
bool replaceFileWith(const std::string& path, const std::string& text);

// The .json file of a printed report: its value lines, the query's raw answers and
// attached count, the time now. A file that cannot be written is noted on the traffic log;
// it never fails the query. True when the file was written.
bool writeJsonReport(const StatLogger& report, const std::string& profile, const QueryData& data);

}  // namespace zentup
