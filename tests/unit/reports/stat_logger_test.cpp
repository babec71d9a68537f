/*
 * Checks what StatLogger::Print writes for a device's query data: the .PRF report with its raw
 * dumps and value lines, the summary log, the console echo of each data set as chosen by
 * properties, and the WMI properties handed to a publisher callback. It also checks the helpers
 * that name the report and dump bytes. The Report fixture loads quiet console properties through
 * ProcessState, so every test starts with the echo off and its files in a temporary folder. Its
 * print helper builds a fresh StatLogger with a recording publisher and captures standard output.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "config/property_store.h"
#include "logging/banner.h"
#include "reports/stat_logger.h"
#include "unit/reports/process_state.h"

namespace zentup {
namespace {

using test::linesOf;
using test::readFile;

const char* kQuietConsole =
    R"({"ConsoleInfo": false, "ConsoleHealth": false, "ConsoleStatistics": false})";

// type defaults to 0 and reaches the WMI properties, as Zone's type 2 shows.
void addEntry(QueryData& data, int set, const std::string& key, const std::string& name, int mask,
              int type = 0) {
  ParserEntry entry;
  entry.name = name;
  entry.mask = mask;
  entry.type = type;
  data.parserTables[set][key] = entry;
}

void addField(QueryData& data, int set, const std::string& key, const std::string& name,
              const std::string& rawValue, const std::string& displayValue) {
  data.results[set][key].push_back(IHSField{key, "", rawValue, name, displayValue});
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A device whose fields cover every mask, an empty name, an empty display value, a field
// without table entry, byte-wise name order and two fields with one display name.
QueryData sampleDevice() {
  // Fields are added out of name order and the report sorts them. Health's Laser has no table
  // entry, so the Health section stays empty. Count's two fields give 12 in the report but 10 to
  // WMI.
  QueryData data;
  addEntry(data, Information, "A", "Firmware", 1);
  addEntry(data, Information, "S", "SerialNumber", 3);
  addEntry(data, Information, "W", "WmiOnly", 2, 1);
  addEntry(data, Information, "Z", "Nowhere", 0);
  addEntry(data, Information, "a", "", 1);
  addEntry(data, Information, "t", "alpha", 3);
  addEntry(data, Information, "T", "Zone", 3, 2);
  addField(data, Information, "t", "alpha", "x", "x");
  addField(data, Information, "A", "Firmware", "1.23", "1.23");
  addField(data, Information, "S", "SerialNumber", "SN1", "SN1");
  addField(data, Information, "W", "WmiOnly", "77", "77");
  addField(data, Information, "Z", "Nowhere", "z", "z");
  addField(data, Information, "a", "", "raw", "");
  addField(data, Information, "T", "Zone", "1", "1");
  addField(data, Information, "!DevName", "", "Front", "Front");
  addField(data, Health, "L", "Laser", "OK", "OK");
  addEntry(data, Statistics, "N", "Count", 3, 1);
  addField(data, Statistics, "N", "Count", "10", "10");
  addField(data, Statistics, "N", "Count", "12", "12");
  // Health has no raw bytes, so its two dump lines are left as bare "# " lines in the report.
  data.rawData[Information] = bytesOf("\x02" "A1.23\x03\x04");
  data.rawData[Statistics] = bytesOf("\x02N10\xab\x03\x04");
  return data;
}

// Information's hex dump is labelled Raw Data and its character dump String Data, while Statistics
// uses Hex Data and Raw Data. Hex bytes are lowercase, each followed by a space, and the character
// dump copies the bytes unchanged.
const std::string kSampleReport = std::string("# ") + bannerText() + "\n" +
                                  "# Raw data from device\n"
                                  "# Information Raw Data    : 02 41 31 2e 32 33 03 04 \n"
                                  "# Information String Data : \x02" "A1.23\x03\x04\n"
                                  "# \n"
                                  "# \n"
                                  "# Statistics Hex Data     : 02 4e 31 30 ab 03 04 \n"
                                  "# Statistics Raw Data     : \x02N10\xab\x03\x04\n"
                                  "# Information\n"
                                  "Firmware = 1.23\n"
                                  "SerialNumber = SN1\n"
                                  "Zone = 1\n"
                                  "a = raw\n"
                                  "alpha = x\n"
                                  "# Health\n"
                                  "# Statistics\n"
                                  "Count = 12\n"
                                  "# \n"
                                  "# End of data\n";

class Report : public ::testing::Test {
 protected:
  void SetUp() override { state_.useProperties(kQuietConsole); }

  // Prints the report and keeps what reached standard output and the publisher.
  void print(const QueryData& data, const std::string& name = "Front", bool eligible = true,
             bool publishWmi = true) {
    published_.clear();
    publishCalls_ = 0;
    // The publisher keeps the last properties it got and counts its calls, so a test can check
    // that it ran exactly once.
    StatLogger report(name, eligible, publishWmi, propertyStore(), [this](const WmiProperties& properties) {
      published_ = properties;
      ++publishCalls_;
    });
    testing::internal::CaptureStdout();
    EXPECT_EQ(report.Print(data), "");
    out_ = testing::internal::GetCapturedStdout();
    // Print must have closed the report file before it returns.
    EXPECT_FALSE(report.isOpen());
  }

  std::string prf(const std::string& name = "Front") {
    return readFile(state_.temp().file(name + ".PRF"));
  }

  test::ProcessState state_;
  WmiProperties published_;
  int publishCalls_ = 0;
  std::string out_;
};

TEST_F(Report, PrfFileLayout) {
  print(sampleDevice());
  // A report written for the first time starts with the UTF-8 byte order mark.
  EXPECT_EQ(prf(), "\xEF\xBB\xBF" + kSampleReport);
  EXPECT_EQ(out_, "");
}

TEST_F(Report, ReportWrittenAgainHasNoByteOrderMark) {
  print(sampleDevice());
  QueryData second = sampleDevice();
  second.results[Statistics]["N"].pop_back();
  // The second print rewrites the same file without the byte order mark. With the last Count field
  // removed, the report shows 10 in place of the 10 characters of "Count = 12".
  print(second);
  std::string expected = kSampleReport;
  expected.replace(expected.find("Count = 12"), 10, "Count = 10");
  EXPECT_EQ(prf(), expected);
}

TEST_F(Report, SummaryLogLines) {
  print(sampleDevice());
  const std::vector<std::string> lines = linesOf(state_.summaryText());
  const std::vector<std::string> expected = {
      "# Information", "Firmware:1.23", "SerialNumber:SN1", "Zone:1", "a:raw", "alpha:x", "# Health",
      "# Statistics",  "Count:12",      "# ",               "# End of data"};
  // The summary log opens with a line holding the byte order mark and a time stamp of hours,
  // minutes, seconds and milliseconds followed by a space. Its value lines use name:value, and it
  // has no raw dumps.
  ASSERT_EQ(lines.size(), expected.size() + 1);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("\xEF\xBB\xBF[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} ")))
      << lines[0];
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
}

TEST_F(Report, ValueLinesSkipAClosedSummaryLog) {
  // With the summary log closed, the .PRF is written as usual and the summary file keeps a single
  // line.
  summaryLog().close();
  print(sampleDevice());
  EXPECT_EQ(prf(), "\xEF\xBB\xBF" + kSampleReport);
  EXPECT_EQ(linesOf(state_.summaryText()).size(), 1u);
}

TEST_F(Report, ConsoleEchoPerDataSet) {
  struct Case {
    const char* properties;
    std::string out;
  };
  // Only a true boolean turns a set's echo on, written as a heading and name:value lines. A
  // string, a number or null echoes nothing, and the error stream then starts with a Property
  // message.
  const std::vector<Case> cases = {
      {R"({"ConsoleInfo": false, "ConsoleHealth": true, "ConsoleStatistics": false})",
       "# Health\nLaser:OK\n"},
      {R"({"ConsoleInfo": false, "ConsoleHealth": false, "ConsoleStatistics": true})",
       "# Statistics\nCount:12\n"},
      {R"({"ConsoleInfo": true, "ConsoleHealth": false, "ConsoleStatistics": false})",
       "# Information\nFirmware:1.23\nSerialNumber:SN1\nZone:1\na:raw\nalpha:x\n"},
      {R"({"ConsoleInfo": "true", "ConsoleHealth": 1, "ConsoleStatistics": null})", ""},
  };
  QueryData data = sampleDevice();
  // Laser gets a table entry here, so the Health echo has a line.
  addEntry(data, Health, "L", "Laser", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.properties);
    state_.useProperties(c.properties);
    testing::internal::CaptureStderr();
    print(data);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out_, c.out);
    EXPECT_EQ(err.find("Property"), c.out.empty() ? 0u : std::string::npos) << err;
  }
}

TEST_F(Report, WmiReceivesMaskTwoFieldsAndTheFirstOfOneName) {
  print(sampleDevice());
  // Fields of masks 2 and 3 are published and those of masks 1 and 0 are not. Of two fields with
  // one name, the first one, 10, is kept. DeviceID is added from the serial number with type 0 and
  // mask 3.
  ASSERT_EQ(publishCalls_, 1);
  std::vector<std::string> names;
  for (const auto& [name, property] : published_) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Count", "DeviceID", "SerialNumber", "WmiOnly", "Zone",
                                             "alpha"}));
  EXPECT_EQ(published_.at("Count").value, "10");
  EXPECT_EQ(published_.at("Count").type, 1);
  EXPECT_EQ(published_.at("WmiOnly").value, "77");
  EXPECT_EQ(published_.at("WmiOnly").mask, 2);
  EXPECT_EQ(published_.at("Zone").type, 2);
  const WmiProperty& deviceId = published_.at("DeviceID");
  EXPECT_EQ(deviceId.value, "SN1");
  EXPECT_EQ(deviceId.type, 0);
  EXPECT_EQ(deviceId.mask, 3);
  EXPECT_NE(prf().find("Count = 12\n"), std::string::npos);
  // A mask 2 field goes to WMI only, never to the report or the summary log.
  EXPECT_EQ(prf().find("WmiOnly"), std::string::npos);
  EXPECT_EQ(state_.summaryText().find("WmiOnly"), std::string::npos);
}

TEST_F(Report, NoDeviceIdWithoutSerialNumber) {
  QueryData data = sampleDevice();
  data.results[Information].erase("S");
  print(data);
  // Without a serial number no DeviceID is added, while the other properties are still published.
  EXPECT_EQ(published_.count("DeviceID"), 0u);
  EXPECT_EQ(published_.count("Zone"), 1u);
}

TEST_F(Report, NothingPublishedForAttachedDevicesOrWithoutWmi) {
  // An attached report that is not eligible still gathers its WMI properties but never calls the
  // publisher. With publishWmi false, nothing is gathered. Both still write the report with its
  // byte order mark.
  StatLogger attached("FrontAttached1", false, true, propertyStore(), [](const WmiProperties&) { FAIL(); });
  attached.Print(sampleDevice());
  EXPECT_EQ(attached.wmiProperties().count("Zone"), 1u);
  StatLogger noWmi("Front", true, false, propertyStore(), [](const WmiProperties&) { FAIL(); });
  noWmi.Print(sampleDevice());
  EXPECT_TRUE(noWmi.wmiProperties().empty());
  EXPECT_EQ(prf("FrontAttached1"), "\xEF\xBB\xBF" + kSampleReport);
  EXPECT_EQ(prf(), "\xEF\xBB\xBF" + kSampleReport);
}

TEST_F(Report, UnwritableReportStillLogsAndPublishes) {
  testing::internal::CaptureStderr();
  // A .PRF path in a missing folder is reported on the error stream with the path in quotes, and
  // the summary log and the publisher still get their data.
  print(sampleDevice(), "missing/Front");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Cannot open the log file \"" + state_.temp().file("missing/Front.PRF") + "\""),
            std::string::npos);
  EXPECT_EQ(publishCalls_, 1);
  EXPECT_NE(state_.summaryText().find("SerialNumber:SN1\n"), std::string::npos);
}

TEST_F(Report, NamesAreOrderedByBytes) {
  QueryData data;
  const std::vector<std::pair<std::string, std::string>> names = {
      {"e", "\xC3\xA9t\xC3\xA9"}, {"z", "zeta"}, {"Z", "Zeta"}};
  for (const auto& [key, name] : names) {
    addEntry(data, Health, key, name, 1);
    addField(data, Health, key, name, "1", "");
  }
  print(data);
  const std::string report = prf();
  const std::size_t upper = report.find("Zeta = 1\n");
  const std::size_t lower = report.find("zeta = 1\n");
  const std::size_t accented = report.find("\xC3\xA9t\xC3\xA9 = 1\n");
  ASSERT_NE(accented, std::string::npos);
  EXPECT_LT(upper, lower);
  EXPECT_LT(lower, accented);
}

TEST(ReportPath, BesideTheSummaryLog) {
  // The report takes the summary log's folder plus the report name and .PRF. A bare file name
  // gives a bare report name, and the root folder is kept.
  EXPECT_EQ(prfPathFor("/var/log/zentup/orblog.txt", "HandheldUsb"), "/var/log/zentup/HandheldUsb.PRF");
  EXPECT_EQ(prfPathFor("orblog.txt", "HandheldUsb"), "HandheldUsb.PRF");
  EXPECT_EQ(prfPathFor("/orblog.txt", "Front"), "/Front.PRF");
}

TEST(ReportDumps, EmptyBytesGiveNoLabel) {
  // No bytes give an empty text without the label. Otherwise each byte becomes two lowercase hex
  // digits and a space, or the byte itself, NUL and line feed included.
  EXPECT_EQ(hexDump("L: ", Bytes{}), "");
  EXPECT_EQ(characterDump("L: ", Bytes{}), "");
  EXPECT_EQ(hexDump("L: ", Bytes{0x00, 0x0f, 0xff}), "L: 00 0f ff ");
  EXPECT_EQ(characterDump("L: ", Bytes{'a', 0x00, '\n'}), std::string("L: a\0\n", 6));
}

}  // namespace
}  // namespace zentup
