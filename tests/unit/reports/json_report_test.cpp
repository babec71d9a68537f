// The .json report beside the .PRF: its text (escaping, texts that are not UTF-8, the raw
// answers, the attached count) and the file written under a temporary name and renamed.

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host.h"
#include "reports/json_report.h"
#include "support/json_lines.h"
#include "support/temp_folder.h"

namespace zentup {
namespace {

using test::jsonNameValueLines;
using test::parsedJson;
using test::readFile;

// Member names in document order, which rapidjson keeps as parsed, so the test can check the order
// in which the report writes them.
std::vector<std::string> memberNames(const rapidjson::Value& object) {
  std::vector<std::string> names;
  for (const auto& member : object.GetObject()) names.emplace_back(member.name.GetString());
  return names;
}

TEST(JsonReportText, MembersTextsAndRawAnswers) {
  JsonReportContent content;
  content.profile = "Front";
  content.report = "FrontAttached1";
  content.time = "2026-12-17T03:20:31.042+01:00";
  // The lines hold a quote, a backslash, control characters, valid UTF-8, bytes that are not
  // UTF-8, and a value with an embedded NUL whose length of 3 must survive.
  content.lines[Information] = {{"Quote\"Back\\slash", "tab\tline\nbell\x07"},
                                {"Accent", "\xC3\xA9t\xC3\xA9"},
                                {"Latin", "caf\xE9 \xAB"},
                                {"Nul", std::string("a\0b", 3)}};
  content.lines[Statistics] = {{"Count", "12"}};
  content.raw[Information] = {0x02, 0x41, 0xAB, 0x03};
  content.raw[Statistics] = {0x00, 0xFF};
  content.attached = 3;
  const std::string text = jsonReportText(content);
  const rapidjson::Document document = parsedJson(text);
  EXPECT_EQ(memberNames(document), (std::vector<std::string>{"profile", "report", "time", "Information", "Health",
                                                             "Statistics", "raw", "attached"}));
  EXPECT_STREQ(document["profile"].GetString(), "Front");
  EXPECT_STREQ(document["report"].GetString(), "FrontAttached1");
  EXPECT_STREQ(document["time"].GetString(), "2026-12-17T03:20:31.042+01:00");
  // The Latin bytes come back read as ISO 8859-1 and written as UTF-8, so E9 becomes C3 A9 and AB
  // becomes C2 AB, while valid UTF-8 is left as it is.
  const ReportLines expected = {{"Quote\"Back\\slash", "tab\tline\nbell\x07"},
                                {"Accent", "\xC3\xA9t\xC3\xA9"},
                                {"Latin", "caf\xC3\xA9 \xC2\xAB"},
                                {"Nul", std::string("a\0b", 3)}};
  EXPECT_EQ(jsonNameValueLines(document["Information"]), expected);
  // Health was never filled, yet it still appears, as an empty array and an empty raw string.
  EXPECT_TRUE(document["Health"].GetArray().Empty());
  EXPECT_EQ(jsonNameValueLines(document["Statistics"]), (ReportLines{{"Count", "12"}}));
  // Raw bytes are written as lowercase hex, two digits per byte.
  EXPECT_STREQ(document["raw"]["Information"].GetString(), "0241ab03");
  EXPECT_STREQ(document["raw"]["Health"].GetString(), "");
  EXPECT_STREQ(document["raw"]["Statistics"].GetString(), "00ff");
  EXPECT_EQ(document["attached"].GetInt(), 3);
  // Control characters are escaped, so every line of the file is one line of the JSON text.
  EXPECT_NE(text.find(R"("tab\tline\nbell\u0007")"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
}

// The offset is in minutes and is written as a sign, hours and minutes: 60 gives +01:00, -330
// gives -05:30 and 345 gives +05:45. The 7 milliseconds are padded to .007.
TEST(JsonReportText, IsoLocalTimeWithOffset) {
  const std::vector<std::pair<int, std::string>> cases = {
      {60, "2026-03-07T04:05:06.007+01:00"},
      {0, "2026-03-07T04:05:06.007+00:00"},
      {-330, "2026-03-07T04:05:06.007-05:30"},
      {345, "2026-03-07T04:05:06.007+05:45"},
  };
  for (const auto& [offset, expected] : cases) {
    platform::LocalTime time{2026, 3, 7, 4, 5, 6, 7, offset};
    EXPECT_EQ(isoLocalTime(time), expected);
  }
}

// Only the Information h field counts, never the Health one holding 7. The first of several values
// is taken, and a missing, empty, non-numeric or negative value gives 0.
TEST(JsonReportText, AttachedCountFromTheInformationField) {
  const std::vector<std::pair<std::vector<std::string>, int>> cases = {
      {{"2"}, 2}, {{"12"}, 12}, {{}, 0}, {{"x"}, 0}, {{""}, 0}, {{"-1"}, 0}, {{"3", "4"}, 3},
  };
  for (const auto& [values, expected] : cases) {
    QueryData data;
    for (const std::string& value : values) data.results[Information]["h"].push_back(IHSField{"h", "", value, "", ""});
    data.results[Health]["h"].push_back(IHSField{"h", "", "7", "", ""});
    EXPECT_EQ(attachedCount(data), expected) << ::testing::PrintToString(values);
  }
}

// Sorted file names of a folder, independent of the order the directory is read in.
std::vector<std::string> folderContent(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(JsonReportReplace, ThroughATemporaryFile) {
  test::TempFolder folder;
  const auto file = [&folder](const std::string& name) { return folder.file(name); };
  const std::string path = file("Front.json");
  test::writeFile(path, "old");
  // A reader that opened the old file keeps reading it whole: the new text is a new file.
  std::filesystem::create_hard_link(path, file("reader"));
  // A temporary file that an earlier process of the same id left behind is replaced too.
  test::writeFile(path + "." + std::to_string(platform::currentProcessId()) + ".tmp", "stale");
  // The new text goes under the name path.<pid>.tmp and is renamed over the path, so the hard link
  // still reads old and the stale file at that name is gone from the folder.
  ASSERT_TRUE(replaceFileWith(path, "new\n"));
  EXPECT_EQ(readFile(path), "new\n");
  EXPECT_EQ(readFile(file("reader")), "old");
  EXPECT_EQ(folderContent(folder.path()), (std::vector<std::string>{"Front.json", "reader"}));
}

TEST(JsonReportReplace, MissingFolderLeavesNothing) {
  test::TempFolder folder;
  // The folder named in the path does not exist, so the call fails and no temporary file appears
  // in the parent folder.
  EXPECT_FALSE(replaceFileWith(folder.file("missing") + "/Front.json", "new\n"));
  EXPECT_TRUE(folderContent(folder.path()).empty());
}

}  // namespace
}  // namespace zentup
