// The .json report of a printed report: the same value lines as the .PRF file (masks and
// display rules included), the attached count, the report's names, and a file that cannot be
// written.

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/property_store.h"
#include "logging/process_logs.h"
#include "reports/json_report.h"
#include "support/json_lines.h"
#include "support/log_files.h"
#include "unit/reports/process_state.h"

namespace zentup {
namespace {

using test::jsonNameValueLines;
using test::parsedJson;
using test::readFile;

// Turns off the console echo of all three data sets, so a printed report writes nothing to
// standard output.
const char* kQuietConsole =
    R"({"ConsoleInfo": false, "ConsoleHealth": false, "ConsoleStatistics": false})";

class JsonReportFile : public ::testing::Test {
 protected:
  // Writes properties.json into the test's temporary folder, which is why that file shows up in
  // the folder listing below.
  void SetUp() override { state_.useProperties(kQuietConsole); }
  std::string file(const std::string& name) const { return state_.temp().file(name); }
  // File names of the temporary folder, sorted so the comparison does not depend on the order the
  // directory is read in.
  std::vector<std::string> folderContent() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(state_.temp().path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  test::ProcessState state_;
};

void addEntry(QueryData& data, int set, const std::string& key, const std::string& name, int mask) {
  ParserEntry entry;
  entry.name = name;
  entry.mask = mask;
  data.parserTables[set][key] = entry;
}

// Appends one received field under its key, so one key can hold several fields, as Count does
// below.
void addField(QueryData& data, int set, const std::string& key, const std::string& name, const std::string& rawValue,
              const std::string& displayValue) {
  data.results[set][key].push_back(IHSField{key, "", rawValue, name, displayValue});
}

// Fields of every mask, an empty name and display value, a field without table entry, two
// fields with one display name, an attached count.
QueryData maskedDevice() {
  // Fields of masks 1 and 3 reach the value lines, while those of masks 2 and 0 and the unlisted
  // !DevName do not. The empty name shows as the key a with its raw value, AttachedDevices shows
  // its display value two, and of the two Count fields only 12 appears.
  QueryData data;
  addEntry(data, Information, "A", "Firmware", 1);
  addEntry(data, Information, "S", "SerialNumber", 3);
  addEntry(data, Information, "W", "WmiOnly", 2);
  addEntry(data, Information, "Z", "Nowhere", 0);
  addEntry(data, Information, "a", "", 1);
  addEntry(data, Information, "h", "AttachedDevices", 1);
  addField(data, Information, "A", "Firmware", "1.23", "1.23");
  addField(data, Information, "S", "SerialNumber", "SN1", "SN1");
  addField(data, Information, "W", "WmiOnly", "77", "77");
  addField(data, Information, "Z", "Nowhere", "z", "z");
  addField(data, Information, "a", "", "raw", "");
  addField(data, Information, "h", "AttachedDevices", "2", "two");
  addField(data, Information, "!DevName", "", "Front", "Front");
  addEntry(data, Statistics, "N", "Count", 3);
  addField(data, Statistics, "N", "Count", "10", "10");
  addField(data, Statistics, "N", "Count", "12", "12");
  // Only Information has raw bytes, which the JSON writes as the lowercase hex 024103.
  data.rawData[Information] = {0x02, 'A', 0x03};
  return data;
}

// The value lines of a .PRF text: the "name = value" lines after each data set's heading.
std::vector<ReportLines> prfValueLines(const std::string& prf) {
  // A heading line opens a new set, other lines starting with "# " and lines before the first
  // heading are skipped, and each value line is split at its first " = ".
  std::vector<ReportLines> sets;
  for (const std::string& line : test::linesOf(prf)) {
    if (line == "# Information" || line == "# Health" || line == "# Statistics") sets.emplace_back();
    else if (line.rfind("# ", 0) == 0 || sets.empty()) continue;
    else sets.back().emplace_back(line.substr(0, line.find(" = ")), line.substr(line.find(" = ") + 3));
  }
  return sets;
}

TEST_F(JsonReportFile, SameLinesAsThePrfFileWithItsMasks) {
  const QueryData data = maskedDevice();
  StatLogger report("Front", true, false, propertyStore());
  report.Print(data);
  ASSERT_TRUE(writeJsonReport(report, "Front", data));
  const rapidjson::Document document = parsedJson(readFile(file("Front.json")));
  const std::vector<ReportLines> prf = prfValueLines(readFile(file("Front.PRF")));
  // Exactly three headings are expected, Health among them with no value lines.
  ASSERT_EQ(prf.size(), 3u);
  EXPECT_EQ(jsonNameValueLines(document["Information"]), prf[0]);
  EXPECT_EQ(jsonNameValueLines(document["Health"]), prf[1]);
  EXPECT_EQ(jsonNameValueLines(document["Statistics"]), prf[2]);
  EXPECT_EQ(jsonNameValueLines(document["Information"]),
            (ReportLines{{"AttachedDevices", "two"}, {"Firmware", "1.23"}, {"SerialNumber", "SN1"}, {"a", "raw"}}));
  EXPECT_EQ(jsonNameValueLines(document["Statistics"]), (ReportLines{{"Count", "12"}}));
  // The attached count comes from the raw value 2 of the h field, not from its display value two.
  EXPECT_EQ(document["attached"].GetInt(), 2);
  EXPECT_STREQ(document["raw"]["Information"].GetString(), "024103");
  EXPECT_STREQ(document["profile"].GetString(), "Front");
  EXPECT_STREQ(document["report"].GetString(), "Front");
}

TEST_F(JsonReportFile, AttachedDeviceReportNamesItsProfile) {
  // An attached device's report is not eligible and carries its own name: the file is
  // FrontAttached2.json, while the profile member keeps the name passed to writeJsonReport.
  StatLogger report("FrontAttached2", false, false, propertyStore());
  report.Print(maskedDevice());
  ASSERT_TRUE(writeJsonReport(report, "Front", maskedDevice()));
  const rapidjson::Document document = parsedJson(readFile(file("FrontAttached2.json")));
  EXPECT_STREQ(document["profile"].GetString(), "Front");
  EXPECT_STREQ(document["report"].GetString(), "FrontAttached2");
}

TEST_F(JsonReportFile, UnwritableFileIsNotedAndLeavesNothing) {
  // The traffic log in a folder of its own: the report's folder must hold nothing new.
  const test::LogFiles logs(test::LogFiles::Which::TrafficOnly);
  // The report name points into a folder that does not exist, so neither the .PRF nor the .json
  // can be written.
  StatLogger report("missing/Front", true, false, propertyStore());
  // Print complains on the error stream about the .PRF it cannot open, and capturing keeps that
  // out of the test output.
  testing::internal::CaptureStderr();
  report.Print(maskedDevice());
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(writeJsonReport(report, "Front", maskedDevice()));
  // Closing the traffic log flushes it, so the note can be read back from its file.
  trafficLog().close();
  EXPECT_NE(readFile(logs.trafficPath()).find("Unable to write the report file " + file("missing/Front.json")),
            std::string::npos);
  // Only the summary log and the properties file remain: no report and no temporary file is left
  // behind.
  EXPECT_EQ(folderContent(), (std::vector<std::string>{"orblog.txt", "properties.json"}));
}

}  // namespace
}  // namespace zentup
