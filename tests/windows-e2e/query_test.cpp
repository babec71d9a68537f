// Queries of the virtual scanner by zentup.exe under Wine on every kind of link: the report
// (.PRF) equals the Linux program's for an identical scanner from its second line on, the
// .json report equals it apart from the time, and the WMI publication hands the MOF compiler
// the same MOF text as on Linux.

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "scanner_fixture.h"
#include "support/contains.h"
#include "support/temp_folder.h"
#include "wine_case.h"
#include "wine_scanner.h"

namespace zentup {
namespace {

using test::contains;
using test::fileExists;
using test::readFile;
using test::RunResult;
using test::Sandbox;
using test::ScannerUnderTest;
using test::shippedScanner;
using test::WineCase;
using test::WineScanner;

// Every answer a query waits for keeps at least a second (Wine is slow, the machine busy).
template <typename Box>
void prepareForQueries(Box& box) {
  box.setProperty("time_scale_percent", rapidjson::Value(10), "dev");
  box.setProperty("ihs_timeout", rapidjson::Value(1000));
}

// A text from its second line on.
std::string afterFirstLine(const std::string& text) {
  const std::size_t end = text.find('\n');
  return end == std::string::npos ? std::string() : text.substr(end + 1);
}

// A .json report without its time; a document with a parse error when the text is no JSON.
rapidjson::Document withoutTime(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  if (!document.HasParseError() && document.IsObject()) document.RemoveMember("time");
  return document;
}

struct LinuxQuery {
  RunResult run;
  std::string report;  // the .PRF
  std::string json;    // the .json report
  std::string mof;     // what the MOF compiler was given; empty when it did not run
};

// The same query by the Linux program against an identical scanner; a MOF compiler in the
// search path copies the MOF file it is given.
LinuxQuery linuxQuery(const std::string& profile, const vscanner::ScannerDescription& description,
                      const std::vector<std::string>& more = {}) {
  Sandbox box;
  prepareForQueries(box);
  const std::string tools = box.root() + "/tools";
  std::filesystem::create_directories(tools);
  test::writeFile(tools + "/mofcomp", "#!/bin/sh\ncp \"$1\" \"" + box.root() + "/mof.txt\"\n");
  std::filesystem::permissions(tools + "/mofcomp", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  box.setEnv("PATH", tools + ":" + (path ? path : "/usr/bin:/bin"));
  ScannerUnderTest scanner(box, profile, description);
  LinuxQuery query;
  query.run = box.run(scanner.arguments(more));
  query.report = readFile(box.logFile(profile + ".PRF"));
  query.json = readFile(box.logFile(profile + ".json"));
  if (fileExists(box.root() + "/mof.txt")) query.mof = readFile(box.root() + "/mof.txt");
  return query;
}

class WindowsQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    prepareForQueries(box_);
    box_.setEnv("ZENTUP_MOFCOMP_RECORD", box_.windowsFolder() + "\\mofcomp.txt");
  }
  std::string mofcompRecord() const { return box_.folder() + "/mofcomp.txt"; }
  std::string traffic() const { return readFile(box_.logFile("orblog0.txt")); }

  WineCase box_;
};

struct LinkCase {
  const char* profile;
  const char* scanner;
  const char* topModelNumber;
};

class QueryOnEveryLink : public WindowsQuery, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(QueryOnEveryLink, ReportEqualsTheLinuxProgramsReport) {
  const LinkCase& link = GetParam();
  WineScanner scanner(box_, link.profile, shippedScanner(link.scanner));
  const RunResult run = box_.run(scanner.arguments({"-Xnowmi"}));
  EXPECT_EQ(run.status, 0) << run.err << traffic();
  EXPECT_EQ(run.err, "Exiting with code 0:  (Success)\n");
  EXPECT_TRUE(contains(run.out, std::string("TopModelNumber:") + link.topModelNumber + "\n")) << run.out;
  const std::string report = test::withoutCarriageReturns(readFile(box_.logFile(std::string(link.profile) + ".PRF")));
  EXPECT_TRUE(contains(report, "# End of data\n")) << report;

  const LinuxQuery reference = linuxQuery(link.profile, shippedScanner(link.scanner), {"-Xnowmi"});
  ASSERT_EQ(reference.run.status, 0) << reference.run.err;
  EXPECT_EQ(afterFirstLine(report), afterFirstLine(reference.report));
  const std::string json = readFile(box_.logFile(std::string(link.profile) + ".json"));
  const rapidjson::Document windowsJson = withoutTime(json);
  const rapidjson::Document linuxJson = withoutTime(reference.json);
  ASSERT_FALSE(windowsJson.HasParseError()) << json;
  ASSERT_FALSE(linuxJson.HasParseError()) << reference.json;
  EXPECT_TRUE(windowsJson == linuxJson) << json << reference.json;
  // -Xnowmi: no WMI publication.
  EXPECT_FALSE(fileExists(mofcompRecord()));
}

INSTANTIATE_TEST_SUITE_P(
    EveryLink, QueryOnEveryLink,
    ::testing::Values(LinkCase{"RS232Scanner", "handheld-7300q-lt", "HQ7312345678"},
                      LinkCase{"UsbComScanner", "handheld-7300q-lt", "HQ7312345678"},
                      LinkCase{"SingleCable", "handheld-7300q-lt", "HQ7312345678"},
                      LinkCase{"SingleCableCom", "fixed-flatbed-90i", "FB9005302100"},
                      LinkCase{"ServicePort", "serviceport-portside-55-sp", "PS5500210345"},
                      LinkCase{"HandheldUsb", "handheld-7300q-lt", "HQ7312345678"},
                      LinkCase{"FixedUsb", "fixed-flatbed-90i", "FB9005302100"}),
    [](const auto& info) { return std::string(info.param.profile); });

TEST_F(WindowsQuery, MofCompilerGetsTheLinuxProgramsMofText) {
  WineScanner scanner(box_, "RS232Scanner", shippedScanner("handheld-7300q-lt"));
  const RunResult run = box_.run(scanner.arguments());
  EXPECT_EQ(run.status, 0) << run.err << traffic();
  ASSERT_TRUE(fileExists(mofcompRecord())) << run.err;
  const std::string record = readFile(mofcompRecord());
  const std::string commandLine = record.substr(0, record.find('\n'));
  // The compiler by its full path in the system's wbem folder, the run's own MOF file, each
  // argument quoted.
  static const std::regex expected(
      R"(command line: "C:\\windows\\system32\\wbem\\mofcomp\.exe" "C:\\ProgramData\\Orbelan\\zentup\\temp-[0-9]+\.MOF")",
      std::regex::icase);
  EXPECT_TRUE(std::regex_match(commandLine, expected)) << commandLine;
  const std::string mof = afterFirstLine(record);
  EXPECT_TRUE(contains(mof, "HQ7312345678")) << mof;

  const LinuxQuery reference = linuxQuery("RS232Scanner", shippedScanner("handheld-7300q-lt"));
  ASSERT_EQ(reference.run.status, 0) << reference.run.err;
  EXPECT_EQ(mof, reference.mof);
}

}  // namespace
}  // namespace zentup
