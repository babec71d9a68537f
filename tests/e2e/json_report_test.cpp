// The .json report beside every .PRF: queries of the shipped virtual scanners on every link
// kind, attached devices included, each .json compared with its .PRF line by line; and the
// "JsonReport" setting that turns it off.

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "scanner_fixture.h"
#include "support/json_lines.h"

namespace zentup {
namespace {

using test::fileExists;
using test::readFile;
using test::RunResult;
using test::ScannerUnderTest;
using test::shippedScanner;

using Lines = std::vector<std::pair<std::string, std::string>>;

// The order matches the order of the data sets in the .PRF, so index set pairs each .json member
// with the .PRF group and raw dump that prfContent recorded at the same position.
const char* const kDataSets[] = {"Information", "Health", "Statistics"};

// What a .PRF says, in the terms of the .json: the value lines per data set and the raw
// answers as hexadecimal digits without blanks.
struct PrfContent {
  std::vector<Lines> lines;
  std::vector<std::string> raw;
};

// Drops the fixed 28-character prefix of a dump line and every blank after it, so "# ", a
// 26-character label and "4B 00 1F" give "4B001F"; a line no longer than the prefix gives an empty
// string.
std::string hexDigitsOf(const std::string& dumpLine) {
  static const std::size_t kLabel = 2 + 26;  // "# " and the label
  std::string digits;
  if (dumpLine.size() <= kLabel) return digits;
  for (const char c : dumpLine.substr(kLabel)) {
    if (c != ' ') digits.push_back(c);
  }
  return digits;
}

// From the ninth line on, each data-set heading opens a new group, other lines starting with "# "
// are skipped, and each remaining line is split at its first " = " into a name and a value.
PrfContent prfContent(const std::string& prf) {
  std::vector<std::string> lines = test::linesOf(prf);
  PrfContent content;
  // Lines 3, 5 and 7 are the hexadecimal dumps of the three answers.
  for (const std::size_t dump : {2u, 4u, 6u}) content.raw.push_back(hexDigitsOf(lines.at(dump)));
  // Starting at index 8 keeps the header and the three dump lines out of the value groups.
  for (std::size_t i = 8; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line == "# Information" || line == "# Health" || line == "# Statistics") {
      content.lines.emplace_back();
    } else if (line.rfind("# ", 0) != 0) {
      const std::size_t equals = line.find(" = ");
      content.lines.back().emplace_back(line.substr(0, equals), line.substr(equals + 3));
    }
  }
  return content;
}

// Compares the .json of a report with its .PRF.
void expectJsonLikePrf(const test::Sandbox& box, const std::string& profile, const std::string& report,
                       int attached) {
  // Every failure below is tagged with the report name, which tells the main report from the
  // attached ones that share this function.
  SCOPED_TRACE(report);
  const std::string jsonPath = box.logFile(report + ".json");
  ASSERT_TRUE(fileExists(jsonPath));
  const std::string text = readFile(jsonPath);
  rapidjson::Document json;
  json.Parse(text.data(), text.size());
  ASSERT_FALSE(json.HasParseError()) << text;
  const PrfContent prf = prfContent(readFile(box.logFile(report + ".PRF")));
  // ASSERT rather than EXPECT ends the check before the loop indexes prf.lines by set when a
  // heading is missing.
  ASSERT_EQ(prf.lines.size(), 3u);
  for (int set = 0; set < 3; ++set) {
    EXPECT_EQ(test::jsonNameValueLines(json[kDataSets[set]]), prf.lines[set]) << kDataSets[set];
    // The .json holds each raw answer as one run of hexadecimal digits, the form hexDigitsOf makes
    // from the blank-separated .PRF dump.
    EXPECT_EQ(json["raw"][kDataSets[set]].GetString(), prf.raw[set]) << kDataSets[set];
  }
  // Keeps an empty .json and an empty .PRF from passing by comparing equal.
  EXPECT_FALSE(prf.lines[0].empty());
  EXPECT_EQ(json["profile"].GetString(), profile);
  EXPECT_EQ(json["report"].GetString(), report);
  EXPECT_EQ(json["attached"].GetInt(), attached);
  // Requires a four-digit year, a time with a three-digit millisecond fraction and a signed hh:mm
  // offset; a trailing Z would not match.
  static const std::regex isoTime(R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}[+-][0-9]{2}:[0-9]{2})");
  EXPECT_TRUE(std::regex_match(std::string(json["time"].GetString()), isoTime)) << json["time"].GetString();
}

class JsonReport : public ::testing::Test {
 protected:
  // Set for every test before the test body creates the scanner and the run reads the properties.
  void SetUp() override {
    box_.setProperty("time_scale_percent", rapidjson::Value(2), "dev");
    box_.setProperty("ihs_timeout", rapidjson::Value(1000));
  }
  test::Sandbox box_;
};

struct LinkCase {
  const char* profile;
  const char* scanner;
  int attached;
};

// Gives the parameterised test the same sandbox and settings as the plain JsonReport tests.
class JsonReportOnEveryLink : public JsonReport, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(JsonReportOnEveryLink, EqualsThePrfFile) {
  const LinkCase& link = GetParam();
  ScannerUnderTest scanner(box_, link.profile, shippedScanner(link.scanner));
  const RunResult run = box_.run(scanner.arguments({"-Xnowmi"}));
  ASSERT_EQ(run.status, 0) << run.err;
  expectJsonLikePrf(box_, link.profile, link.profile, link.attached);
  // Attached reports are named after the profile with "Attached" and a 1-based index, so FixedUsb
  // with one attached device also expects FixedUsbAttached1, whose own attached count is 0.
  for (int index = 1; index <= link.attached; ++index) {
    expectJsonLikePrf(box_, link.profile, link.profile + std::string("Attached") + std::to_string(index), 0);
  }
  // Absent from the shipped properties, the setting is read quietly.
  EXPECT_EQ(readFile(box_.summaryLog()).find("JsonReport"), std::string::npos);
}

// Each case names the profile, the shipped scanner it queries and how many attached reports to
// expect; only the two flatbed cases have one, and each test is named after its profile.
INSTANTIATE_TEST_SUITE_P(
    EveryLink, JsonReportOnEveryLink,
    ::testing::Values(LinkCase{"RS232Scanner", "handheld-7300q-lt", 0},
                      LinkCase{"UsbComScanner", "handheld-7300q-lt", 0},
                      LinkCase{"SingleCable", "handheld-7300q-lt", 0},
                      LinkCase{"SingleCableCom", "fixed-flatbed-90i", 1},
                      LinkCase{"ServicePort", "serviceport-portside-55-sp", 0},
                      LinkCase{"HandheldUsb", "handheld-7300q-lt", 0},
                      LinkCase{"FixedUsb", "fixed-flatbed-90i", 1}),
    [](const auto& info) { return std::string(info.param.profile); });

// With JsonReport set to false, the main and attached .PRF files are still written and neither
// .json is, while the summary log still never names the setting.
TEST_F(JsonReport, SettingOffWritesOnlyThePrfFiles) {
  box_.setProperty("JsonReport", rapidjson::Value(false));
  ScannerUnderTest scanner(box_, "FixedUsb", shippedScanner("fixed-flatbed-90i"));
  const RunResult run = box_.run(scanner.arguments({"-Xnowmi"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fileExists(box_.logFile("FixedUsb.PRF")));
  EXPECT_TRUE(fileExists(box_.logFile("FixedUsbAttached1.PRF")));
  EXPECT_FALSE(fileExists(box_.logFile("FixedUsb.json")));
  EXPECT_FALSE(fileExists(box_.logFile("FixedUsbAttached1.json")));
  EXPECT_EQ(readFile(box_.summaryLog()).find("JsonReport"), std::string::npos);
}

}  // namespace
}  // namespace zentup
