/*
 * These tests cover loadParserTables, which reads a JSON file into an array of ParserTable indexed
 * by the Information, Health and Statistics sections and returns an empty text on success or an
 * error message on failure. The fixture writes each JSON text to one file in the folder of a
 * traffic-only LogFiles set and loads it into tables_, which keeps its contents between loads in a
 * test. Together the tests show which entries are kept or dropped, how later entries and loads
 * replace earlier ones, and how a failed load is reported. They also check that each load closes
 * its profiler mark and that the shipped configuration loads.
 */
#include <gtest/gtest.h>

#include <string>

#include "ihs/frame_parser.h"
#include "logging/process_logs.h"
#include "logging/profiler.h"
#include "support/log_files.h"
#include "support/temp_folder.h"

namespace zentup {
namespace {

using test::linesOf;
using test::readFile;
using test::writeFile;

class ParserTables : public ::testing::Test {
 protected:
  // Later tests read the traffic log for the load errors, so the logs must have opened before any
  // test body runs.
  void SetUp() override { ASSERT_TRUE(logs_.opened()); }

  // Each call overwrites the same file, so a test can load several versions in turn into the same
  // tables_.
  std::string load(const std::string& json) {
    writeFile(path(), json);
    return loadParserTables(path(), tables_);
  }
  std::string path() const { return logs_.folder().file("prf_parser.json"); }

  test::LogFiles logs_{test::LogFiles::Which::TrafficOnly};
  std::array<ParserTable, kDataSetCount> tables_;
};

TEST_F(ParserTables, BadEntriesAreSkipped) {
  ASSERT_EQ(load(R"({"Information": [
      7, "text", null, [],
      {"key": "a", "name": "NoMask", "value": ""},
      {"mask": 1, "name": "NoKey", "value": ""},
      {"mask": 1, "key": "b", "value": ""},
      {"mask": 1, "key": "c", "name": "NoValue"},
      {"mask": 4, "key": "d", "name": "MaskFour", "value": ""},
      {"mask": -1, "key": "e", "name": "MaskNegative", "value": ""},
      {"mask": "1", "key": "f", "name": "MaskText", "value": ""},
      {"mask": 1.5, "key": "g", "name": "MaskFraction", "value": ""},
      {"mask": 1, "key": 5, "name": "KeyNumber", "value": ""},
      {"mask": 1, "key": "h", "name": 5, "value": ""},
      {"mask": 0, "key": "i", "name": "MaskZero", "value": ""},
      {"mask": 3, "key": "j", "name": "MaskThree", "value": ""}
  ]})"),
            "");
  // Non-object items are skipped, as are entries lacking mask, key, name or value, or with a text,
  // fractional, negative or 4 mask, or a non-text key or name; only masks 0 and 3 survive here,
  // and the bad entries still give no error.
  ASSERT_EQ(tables_[Information].size(), 2u);
  EXPECT_EQ(tables_[Information].at("i").mask, 0);
  EXPECT_EQ(tables_[Information].at("j").mask, 3);
}

TEST_F(ParserTables, EntryMembersAndTheirDefaults) {
  ASSERT_EQ(load(R"({"Health": [
      {"mask": 1, "key": "T", "name": "Temp", "value": 12},
      {"mask": 2, "key": "U", "name": "Uint", "value": "0", "type": 1},
      {"mask": 2, "key": "B", "name": "Bool", "value": "", "type": 2},
      {"mask": 2, "key": "X", "name": "OutOfRange", "value": "", "type": 3},
      {"mask": 2, "key": "Y", "name": "TypeText", "value": "", "type": "1"},
      {"mask": 2, "key": "Z", "name": "TypeFraction", "value": "", "type": 1.5},
      {"mask": 1, "key": "V", "name": "Version", "value": "v",
       "complexIdentifier": {"VB": "Board", "VN": 3, "VS": "Scale"},
       "complexValue": {"1": "One", "0": "Zero", "2": false}}
  ]})"),
            "");
  const ParserTable& table = tables_[Health];
  // A numeric value is not kept as text, so the value stays empty; a missing type defaults to 0,
  // and type 3, a text type or a fractional type also fall back to 0.
  EXPECT_EQ(table.at("T").value, "");
  EXPECT_EQ(table.at("T").type, 0);
  EXPECT_EQ(table.at("U").type, 1);
  EXPECT_EQ(table.at("U").value, "0");
  EXPECT_EQ(table.at("B").type, 2);
  for (const char* key : {"X", "Y", "Z"}) EXPECT_EQ(table.at(key).type, 0) << key;
  const ParserEntry& version = table.at("V");
  EXPECT_EQ(version.name, "Version");
  EXPECT_EQ(version.value, "v");
  using Rules = std::vector<std::pair<std::string, std::string>>;
  // Only text members are kept, in file order rather than sorted: VN with its number and "2" with
  // false are dropped, and "1" stays before "0".
  EXPECT_EQ(version.complexIdentifier, (Rules{{"VB", "Board"}, {"VS", "Scale"}}));
  EXPECT_EQ(version.complexValue, (Rules{{"1", "One"}, {"0", "Zero"}}));
}

TEST_F(ParserTables, LaterEntryWithTheSameKeyReplacesTheEarlier) {
  ASSERT_EQ(load(R"({"Statistics": [
      {"mask": 1, "key": "N", "name": "First", "value": "a", "complexValue": {"1": "x"}},
      {"mask": 2, "key": "N", "name": "Second", "value": "b"}
  ]})"),
            "");
  // The second entry replaces the first whole rather than merging, so the first entry's
  // complexValue is gone.
  const ParserEntry& entry = tables_[Statistics].at("N");
  EXPECT_EQ(entry.name, "Second");
  EXPECT_EQ(entry.mask, 2);
  EXPECT_TRUE(entry.complexValue.empty());
}

TEST_F(ParserTables, MissingOrNonArraySectionKeepsItsTable) {
  ASSERT_EQ(load(R"({"Information": [{"mask": 1, "key": "A", "name": "Old", "value": ""}],
                     "Health": [{"mask": 1, "key": "T", "name": "Temp", "value": ""}],
                     "Statistics": [{"mask": 1, "key": "N", "name": "Count", "value": ""}]})"),
            "");
  // A present array replaces its table entirely, a non-array section such as this Health object
  // leaves its table alone, and an absent section leaves its table as it was.
  ASSERT_EQ(load(R"({"Information": [{"mask": 1, "key": "B", "name": "New", "value": ""}],
                     "Health": {"mask": 1}})"),
            "");
  EXPECT_EQ(tables_[Information].count("A"), 0u);
  EXPECT_EQ(tables_[Information].at("B").name, "New");
  EXPECT_EQ(tables_[Health].at("T").name, "Temp");
  EXPECT_EQ(tables_[Statistics].at("N").name, "Count");
  // An empty array is still an array, so it clears the Statistics table.
  ASSERT_EQ(load(R"({"Statistics": []})"), "");
  EXPECT_TRUE(tables_[Statistics].empty());
}

TEST_F(ParserTables, UnusableFileIsReportedAndChangesNothing) {
  ASSERT_EQ(load(R"({"Health": [{"mask": 1, "key": "T", "name": "Temp", "value": ""}]})"), "");
  const std::string expectedLine = "Error encountered while processing " + path();
  // An empty file, truncated JSON, a top-level array and a top-level string each fail to parse.
  const std::vector<std::string> broken = {"", "{\"Health\": [", "[]", "\"text\""};
  for (const std::string& content : broken) {
    SCOPED_TRACE(content);
    testing::internal::CaptureStdout();
    // Each failure returns the message, prints the processing error line on standard output, and
    // leaves the Health table from the successful load untouched.
    EXPECT_EQ(load(content), "Failed to parse json: " + path());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expectedLine + "\n");
    EXPECT_EQ(tables_[Health].at("T").name, "Temp");
  }
  // A file that does not exist gives the same message as one that cannot be parsed.
  const std::string missing = logs_.folder().file("absent.json");
  testing::internal::CaptureStdout();
  EXPECT_EQ(loadParserTables(missing, tables_), "Failed to parse json: " + missing);
  testing::internal::GetCapturedStdout();

  const std::vector<std::string> lines = linesOf(readFile(logs_.trafficPath()));
  // The successful first load logs nothing, so the traffic log holds one info line for each of the
  // four broken texts plus one for the missing file.
  ASSERT_EQ(lines.size(), broken.size() + 1);
  EXPECT_NE(lines.front().find("[ info ] " + expectedLine), std::string::npos) << lines.front();
  EXPECT_NE(lines.back().find("[ info ] Error encountered while processing " + missing),
            std::string::npos);
}

TEST_F(ParserTables, EveryLoadClosesItsProfilerMark) {
  profiler().switchOn(true, logs_.folder().file("summary.txt"));
  testing::internal::CaptureStdout();
  // A load that fails to parse must still write its Exit mark, or the next Enter would be
  // indented.
  EXPECT_NE(load("{ not json"), "");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(load(R"({"Health": []})"), "");
  profiler().switchOff();
  // Each line up to the name: a mark left open would indent the next Enter. The header is
  // written once a process, so the byte-order mark may lead the first mark.
  const std::string name = "IHS::PRFDataInit";
  std::vector<std::string> marks;
  const std::string timings = test::withoutByteOrderMark(readFile(logs_.folder().file("performance.log")));
  for (const std::string& line : linesOf(timings)) {
    const std::size_t at = line.find(name);
    if (at != std::string::npos) marks.push_back(line.substr(0, at + name.size()));
  }
  // " Exit" starts with a space so that it lines up with "Enter".
  const std::vector<std::string> expected = {"Enter IHS::PRFDataInit", " Exit IHS::PRFDataInit",
                                             "Enter IHS::PRFDataInit", " Exit IHS::PRFDataInit"};
  EXPECT_EQ(marks, expected);
}

TEST_F(ParserTables, ShippedTableLoads) {
  // ZENTUP_SOURCE_DIR locates the source tree, so this test reads the configuration file as it is
  // kept there.
  const std::string shipped = std::string(ZENTUP_SOURCE_DIR) + "/configuration/prf_parser.json";
  ASSERT_EQ(loadParserTables(shipped, tables_), "");
  EXPECT_EQ(tables_[Information].at("A").name, "ApplicationROMFileID");
  EXPECT_EQ(tables_[Statistics].at("Stat").type, 1);
}

}  // namespace
}  // namespace zentup
