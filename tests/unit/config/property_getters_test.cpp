/*
 * Checks typed property reads from a PropertyStore loaded with kSettings inside the
 * OpenProcessLogs fixture. A plain key is looked up at the top level and must have exactly the
 * asked JSON type. Otherwise the default is returned and a "Property ... not found." line goes to
 * the summary log and standard error, unless a QuietReads guard or a quiet getter is in force.
 * Dotted keys walk nested objects and never report. PropertyStore::load and jsonToInt are covered
 * at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/lookups.h"
#include "config/property_store.h"
#include "support/log_files.h"

namespace zentup {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// "TextTrue" shows a string is never coerced to bool. The top-level "flat.dotted" shows a dotted
// key cannot reach a member whose name holds a dot.
constexpr const char* kSettings = R"({
  "MaxLogFiles": 7,
  "Fraction": 2.75,
  "Name": "orblog",
  "Flag": true,
  "Off": false,
  "Nothing": null,
  "List": [1, 2],
  "Nested": {"inner": 1},
  "TextTrue": "true",
  "dev": {"profiling": true, "level": {"deep": "x"}, "count": 4},
  "flat.dotted": true
})";

class PropertyGetters : public test::OpenProcessLogs {
 protected:
  void SetUp() override {
    OpenProcessLogs::SetUp();
    loadJson(store_, kSettings);
  }
  PropertyStore store_;
};

TEST_F(PropertyGetters, TypeNamesMatchOnlyExactly) {
  struct Case {
    const char* key;
    const char* typeName;
  };
  const std::vector<Case> cases = {
      {"MaxLogFiles", "number"}, {"Fraction", "number"}, {"Name", "string"},
      {"Flag", "bool"},          {"Off", "bool"},        {"Nothing", "null"},
      {"List", "array"},         {"Nested", "object"},   {"TextTrue", "string"},
  };
  const std::vector<std::string> allNames = {"null", "bool", "object", "array", "string", "number"};
  // In the inner loop five of the six names fail for each key, so reporting is silenced to keep
  // those misses out of the logs.
  QuietReads quiet(store_);
  for (const Case& c : cases) {
    const rapidjson::Value& value = store_.document()[c.key];
    EXPECT_STREQ(jsonTypeName(value), c.typeName) << c.key;
    for (const std::string& name : allNames) {
      const bool wanted = name == c.typeName;
      EXPECT_EQ(getValue(store_, c.key, name) != nullptr, wanted) << c.key << " as " << name;
    }
  }
}

TEST_F(PropertyGetters, TypedGettersReadValuesOrGiveTheDefault) {
  EXPECT_EQ(getNumber(store_, "MaxLogFiles", 10), 7);
  // 2.75 is read as 2, truncated toward zero.
  EXPECT_EQ(getNumber(store_, "Fraction", 10), 2);
  EXPECT_EQ(getString(store_, "Name", "x"), "orblog");
  EXPECT_TRUE(getBool(store_, "Flag", false));
  EXPECT_FALSE(getBool(store_, "Off", true));
  EXPECT_EQ(getNumber(store_, "dev.count", 0), 4);
  EXPECT_EQ(getString(store_, "dev.level.deep", ""), "x");

  CaptureStderr();
  // A string "true" is of type string, not bool: the default wins and the read is reported.
  EXPECT_FALSE(getBool(store_, "TextTrue", false));
  EXPECT_TRUE(getBool(store_, "TextTrue", true));
  EXPECT_EQ(getString(store_, "MaxLogFiles", "fallback"), "fallback");
  EXPECT_EQ(getNumber(store_, "Name", -1), -1);
  // An empty key gives nullptr with no report line: only the four lines below are written.
  EXPECT_EQ(getValue(store_, "", "string"), nullptr);
  const std::string errors = GetCapturedStderr();
  EXPECT_EQ(errors,
            "Property \"TextTrue\" of type bool not found.\n"
            "Property \"TextTrue\" of type bool not found.\n"
            "Property \"MaxLogFiles\" of type string not found.\n"
            "Property \"Name\" of type number not found.\n");
}

// A missing plain key writes its line to the summary file and standard error, and nothing to
// standard output.
TEST_F(PropertyGetters, MissingPlainKeyIsReportedToTheSummaryFileAndStandardErrorOnly) {
  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(getNumber(store_, "SummaryMaxSize", 10), 10);
  const std::string errors = GetCapturedStderr();
  const std::string output = GetCapturedStdout();
  const std::string message = "Property \"SummaryMaxSize\" of type number not found.";
  EXPECT_EQ(errors, message + "\n");
  EXPECT_EQ(output, "");
  EXPECT_EQ(summaryText(), message + "\n");
}

TEST_F(PropertyGetters, CopyFlagOffKeepsTheReportOffStandardError) {
  // With the copy flag false, the summary log still gets the line but standard error does not.
  store_.setMissingReport(&summaryLog(), false);
  CaptureStderr();
  EXPECT_EQ(getNumber(store_, "SummaryMaxSize", 10), 10);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(summaryText(), "Property \"SummaryMaxSize\" of type number not found.\n");
}

TEST_F(PropertyGetters, QuietReadsReportNothingAndRestoreTheFlag) {
  CaptureStderr();
  EXPECT_EQ(getNumberQuiet(store_, "SummaryMaxSize", 10), 10);
  EXPECT_TRUE(getBoolQuiet(store_, "Missing", true));
  EXPECT_EQ(getStringQuiet(store_, "Missing", "d"), "d");
  EXPECT_TRUE(store_.reportMissing());
  {
    QuietReads quiet(store_);
    EXPECT_FALSE(store_.reportMissing());
    {
      QuietReads inner(store_);
      EXPECT_EQ(getNumber(store_, "Missing", 1), 1);
    }
    EXPECT_FALSE(store_.reportMissing()) << "an inner quiet read must not switch reporting on";
  }
  EXPECT_TRUE(store_.reportMissing());
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(summaryText(), "");
}

// Whatever fails along a dotted path gives the default with no report: wrong type, a missing
// component, or a step that is not an object.
TEST_F(PropertyGetters, DottedKeysNeverReport) {
  CaptureStderr();
  EXPECT_TRUE(getBool(store_, "dev.profiling", false));
  EXPECT_FALSE(getBool(store_, "dev.missing", false));
  EXPECT_EQ(getNumber(store_, "dev.profiling", 9), 9);        // wrong type
  EXPECT_EQ(getNumber(store_, "dev.count.deeper", 9), 9);     // a number has no members
  EXPECT_EQ(getNumber(store_, "nodev.count", 9), 9);          // first component missing
  EXPECT_EQ(getString(store_, "dev.level", "none"), "none");  // object, not string
  // A flat member whose name holds a dot is not seen: the key walks "flat" -> "dotted".
  EXPECT_FALSE(getBool(store_, "flat.dotted", false));
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(summaryText(), "");
}

// With no dev object at all, the default is returned as given, silently.
TEST_F(PropertyGetters, DottedKeyWithoutDevObjectGivesTheDefaultSilently) {
  PropertyStore bare;
  loadJson(bare, R"({"version": 3})");
  CaptureStderr();
  EXPECT_TRUE(getBool(bare, "dev.profiling", true));
  EXPECT_FALSE(getBool(bare, "dev.profiling", false));
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(summaryText(), "");
}

// The profile "Port.1" exists yet is not found, while "Port" is.
TEST_F(PropertyGetters, AProfileNameWithADotIsNeverFound) {
  PropertyStore store;
  loadJson(store, R"({"Profiles": {"Port.1": {"Interface": "RS-232"}, "Port": {"Interface": "RS-232"}}})");
  EXPECT_NE(findProfile(store, "Port"), nullptr);
  EXPECT_EQ(findProfile(store, "Port.1"), nullptr);
}

// Only text whose root is an object loads. Even on failure, path() records the file and document()
// is an empty object; a missing file also returns false.
TEST(PropertyStoreLoad, OnlyAnObjectRootLoads) {
  test::TempFolder temp;
  struct Case {
    const char* content;
    bool loads;
  };
  const std::vector<Case> cases = {
      {R"({"a": 1})", true}, {"[1, 2]", false}, {"{\"a\": ", false}, {"", false}, {"3", false},
  };
  for (const Case& c : cases) {
    const std::string path = temp.file("p.json");
    test::writeFile(path, c.content);
    PropertyStore store;
    EXPECT_EQ(store.load(path), c.loads) << c.content;
    EXPECT_EQ(store.path(), path);
    EXPECT_TRUE(store.document().IsObject()) << "a failed load leaves an empty object";
  }
  PropertyStore store;
  EXPECT_FALSE(store.load(temp.file("missing.json")));
}

// Fractions are truncated, values beyond 32 bits clamp to the int limits, and a string reads as 0.
TEST(JsonNumbers, ReadAsThirtyTwoBitIntegers) {
  rapidjson::Document document;
  document.Parse(R"([5, -7, 2.9, 3000000000, -3000000000, "4"])");
  ASSERT_TRUE(document.IsArray());
  EXPECT_EQ(jsonToInt(document[0]), 5);
  EXPECT_EQ(jsonToInt(document[1]), -7);
  EXPECT_EQ(jsonToInt(document[2]), 2);
  EXPECT_EQ(jsonToInt(document[3]), 2147483647);
  EXPECT_EQ(jsonToInt(document[4]), -2147483647 - 1);
  EXPECT_EQ(jsonToInt(document[5]), 0);
}

}  // namespace
}  // namespace zentup
