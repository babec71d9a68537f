/*
 * Checks checkPropertiesVersion, which reads the version of a loaded properties.json and either
 * warns or migrates it using the MigrationFiles paths (properties, shipped update, backup). Each
 * test writes properties.json, loads it into the store, runs the check with a summary Logger and
 * keeps standard output. The file on disk is then parsed back to inspect the result. Version 3
 * gives no warning, version 2 prints the out-of-date warning, and version 1 adds a summary
 * warning. A file with no version or version 0 is copied to a ".v0" backup, rekeyed from arrays to
 * named members and merged with the update file. It is then rewritten as version 1 and reloaded
 * into the store.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "config/properties_version.h"
#include "config/property_store.h"
#include "logging/logger.h"
#include "support/temp_folder.h"

namespace zentup {
namespace {

using test::fileExists;
using test::readFile;
using test::TempFolder;
using test::writeFile;

// The first warning goes to standard output, the second to the summary file.
const char* kOutOfDate = "Warning: The properties.json file is out of date.";
const char* kVersionOne = "Warning: properties.json is of version 1.";

// "Shared" also appears in the legacy files below. "OnlyShipped" exists only here, so its presence
// after a merge shows shipped profiles are added. M1 carries link and qordx to show which model
// fields are filled in.
const char* kShippedUpdate = R"({
  "version": 3,
  "Profiles": {
    "Shared": {"Interface": "RS-232", "BaudRate": 9600},
    "OnlyShipped": {"Interface": "USB-OEM", "Usage": "4B00", "TryOEMBulk": 1}
  },
  "Models": {
    "M1": {"Patterns": ["11"], "link": "shipped-link", "qordx": "shipped-q"},
    "M2": {"Patterns": ["22"], "link": "l2"}
  }
})";

class PropertiesVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    // The aggregate's order is properties file, update file, backup file.
    files_ = {temp_.file("properties.json"), temp_.file("properties.upd"), temp_.file("properties.bak")};
    writeFile(files_.update, kShippedUpdate);
    ASSERT_TRUE(summary_.open(temp_.file("summary.txt")));
  }

  // Loads `content` as properties.json and runs the check; keeps what went to standard output.
  bool check(const std::string& content) {
    writeFile(files_.properties, content);
    // A failed load would make the check run on an empty store, so it is asserted here.
    EXPECT_TRUE(store_.load(files_.properties));
    // Capture surrounds only the check, so out_ holds just what the check printed.
    testing::internal::CaptureStdout();
    const bool result = checkPropertiesVersion(store_, summary_, files_);
    out_ = testing::internal::GetCapturedStdout();
    return result;
  }

  std::string summaryText() { return readFile(temp_.file("summary.txt")); }

  // Parses the file on disk rather than the store, to show exactly what the rewrite wrote.
  rapidjson::Document rewritten() {
    rapidjson::Document document;
    document.Parse(readFile(files_.properties).c_str());
    return document;
  }

  TempFolder temp_;
  MigrationFiles files_;
  PropertyStore store_;
  Logger summary_{false};
  std::string out_;
};

TEST_F(PropertiesVersion, CurrentFileLoadsWithoutWarnings) {
  EXPECT_TRUE(check(R"({"version": 3})"));
  EXPECT_EQ(out_, "");
  EXPECT_EQ(summaryText().find("Warning"), std::string::npos);
  // After the check the store still reports missing properties, so the check leaves that reporting
  // switched on.
  EXPECT_TRUE(store_.reportMissing());
}

TEST_F(PropertiesVersion, VersionTwoGivesOnlyTheFirstWarning) {
  EXPECT_TRUE(check(R"({"version": 2})"));
  EXPECT_NE(out_.find(kOutOfDate), std::string::npos);
  EXPECT_NE(out_.find("from the properties.udp file to update it to the latest version\n"), std::string::npos);
  EXPECT_EQ(summaryText().find(kVersionOne), std::string::npos);
}

TEST_F(PropertiesVersion, VersionOneGivesBothWarnings) {
  EXPECT_TRUE(check(R"({"version": 1})"));
  EXPECT_NE(out_.find(kOutOfDate), std::string::npos);
  EXPECT_NE(summaryText().find(std::string(kVersionOne) +
                               " Certain profiles may not work as expected. Delete the current "
                               "properties.json file in the Configuration folder and allow ZENTUP to "
                               "generate a new properties.json from the properties.udp file to update it "
                               "to version 2\n"),
            std::string::npos);
}

// Beyond the profile and model rules below, the migration keeps MaxLogFiles and adds
// SummaryMaxSize 100. It turns the string ConsoleInfo "yes" into false and sets LegacyErrorCodes.
// It drops dev and unknown members such as Other, and removes an existing properties.bak.
TEST_F(PropertiesVersion, LegacyFileIsRekeyedMergedAndBackedUp) {
  writeFile(files_.backup, "{}");
  const std::string legacy = R"({
    "MaxLogFiles": 4, "ConsoleInfo": "yes", "dev": {"profiling": true}, "Other": 1,
    "Profiles": [
      {"Name": "Shared", "Interface": "SC/RS-232"},
      {"Name": "Shared", "Interface": "USB/COM"},
      {"Interface": "RS-232"},
      "not an object"
    ],
    "Models": [
      {"ShortName": "M1", "Patterns": ["1"], "link": "own-link"},
      {"ShortName": "M2", "Patterns": ["2"]}
    ]
  })";
  EXPECT_TRUE(check(legacy));
  EXPECT_EQ(readFile(files_.properties + ".v0"), legacy);
  EXPECT_FALSE(fileExists(files_.backup));
  EXPECT_NE(out_.find(kOutOfDate), std::string::npos);
  EXPECT_NE(summaryText().find(kVersionOne), std::string::npos);

  const rapidjson::Document migrated = rewritten();
  ASSERT_TRUE(migrated.IsObject());
  EXPECT_EQ(migrated["version"].GetInt(), 1);
  EXPECT_EQ(migrated["MaxLogFiles"].GetInt(), 4);
  EXPECT_EQ(migrated["SummaryMaxSize"].GetInt(), 100);
  EXPECT_FALSE(migrated["ConsoleInfo"].GetBool());
  EXPECT_TRUE(migrated["LegacyErrorCodes"].GetBool());
  EXPECT_FALSE(migrated.HasMember("dev"));
  EXPECT_FALSE(migrated.HasMember("Other"));

  // Both legacy profiles named alike are kept under that name; the first one is found.
  const auto& profiles = migrated["Profiles"];
  // Three members means two legacy "Shared" entries plus the shipped OnlyShipped. The shipped
  // Shared is not added, and the nameless and non-object entries are dropped.
  int shared = 0;
  for (const auto& member : profiles.GetObject()) shared += std::string(member.name.GetString()) == "Shared";
  EXPECT_EQ(shared, 2);
  EXPECT_STREQ(profiles["Shared"]["Interface"].GetString(), "SC/RS-232");
  EXPECT_FALSE(profiles["Shared"].HasMember("Name"));
  EXPECT_STREQ(profiles["OnlyShipped"]["Usage"].GetString(), "4B00");
  EXPECT_EQ(profiles.MemberCount(), 3u);

  // An entry keeps its own link; one without gains the shipped link; qordx is carried for models.
  const auto& models = migrated["Models"];
  EXPECT_STREQ(models["M1"]["link"].GetString(), "own-link");
  EXPECT_STREQ(models["M1"]["qordx"].GetString(), "shipped-q");
  EXPECT_STREQ(models["M2"]["link"].GetString(), "l2");
  EXPECT_FALSE(models["M1"].HasMember("ShortName"));

  // The store holds the reloaded file.
  EXPECT_EQ(getNumber(store_, "version", -1), 1);
}

// An explicit version 0 takes the legacy path. A second check of the version 1 result still warns,
// but writes no ".v1" backup and leaves the file unchanged.
TEST_F(PropertiesVersion, ExplicitVersionZeroIsMigratedToVersionOne) {
  EXPECT_TRUE(check(R"({"version": 0, "Profiles": [{"Name": "Mine", "Interface": "RS-232"}]})"));
  EXPECT_TRUE(fileExists(files_.properties + ".v0"));
  EXPECT_EQ(rewritten()["version"].GetInt(), 1);
  EXPECT_EQ(getNumber(store_, "version", -1), 1);
  EXPECT_NE(out_.find(kOutOfDate), std::string::npos);
  EXPECT_NE(summaryText().find(kVersionOne), std::string::npos);
  EXPECT_TRUE(store_.reportMissing());

  // The migrated file is current enough: the next check leaves it and its backup alone.
  const std::string migrated = readFile(files_.properties);
  EXPECT_TRUE(check(migrated));
  EXPECT_EQ(readFile(files_.properties), migrated);
  EXPECT_FALSE(fileExists(files_.properties + ".v1"));
  EXPECT_TRUE(rewritten()["Profiles"].HasMember("Mine"));
}

// A file already keyed by name keeps its own entries, and the user's Shared (USB/COM) wins over
// the shipped one. The member whose value is not an object is dropped, so three profiles remain:
// Mine, Shared, OnlyShipped.
TEST_F(PropertiesVersion, KeyedSectionsWithoutVersionKeepTheirEntries) {
  EXPECT_TRUE(check(R"({
    "Profiles": {"Mine": {"Interface": "RS-232"}, "Shared": {"Interface": "USB/COM"}, "NotAProfile": 5},
    "Models": {"M1": {"Patterns": ["9"]}, "OwnModel": {"Patterns": ["77"], "Pid": "1234"}}
  })"));
  const rapidjson::Document migrated = rewritten();
  const auto& profiles = migrated["Profiles"];
  EXPECT_STREQ(profiles["Mine"]["Interface"].GetString(), "RS-232");
  EXPECT_STREQ(profiles["Shared"]["Interface"].GetString(), "USB/COM");
  EXPECT_TRUE(profiles.HasMember("OnlyShipped"));
  EXPECT_FALSE(profiles.HasMember("NotAProfile"));
  EXPECT_EQ(profiles.MemberCount(), 3u);

  // Merged with the shipped models as rekeyed entries are: a missing link and qordx are added.
  const auto& models = migrated["Models"];
  EXPECT_STREQ(models["M1"]["Patterns"][0].GetString(), "9");
  EXPECT_STREQ(models["M1"]["link"].GetString(), "shipped-link");
  EXPECT_STREQ(models["M1"]["qordx"].GetString(), "shipped-q");
  EXPECT_STREQ(models["OwnModel"]["Pid"].GetString(), "1234");
  EXPECT_TRUE(models.HasMember("M2"));
}

// The backup takes the first free name: ".v0" and ".v0.1" exist, so ".v0.2" is used. The
// properties_debug flag makes the copy step appear in the summary.
TEST_F(PropertiesVersion, EarlierBackupsAreNeverOverwritten) {
  writeFile(files_.properties + ".v0", "first");
  writeFile(files_.properties + ".v0.1", "second");
  const std::string legacy = R"({"dev": {"properties_debug": true}, "Profiles": []})";
  EXPECT_TRUE(check(legacy));
  EXPECT_EQ(readFile(files_.properties + ".v0"), "first");
  EXPECT_EQ(readFile(files_.properties + ".v0.1"), "second");
  EXPECT_EQ(readFile(files_.properties + ".v0.2"), legacy);
  EXPECT_NE(summaryText().find("copy: " + files_.properties + " to " + files_.properties + ".v0.2 successful\n"),
            std::string::npos);
}

// The update file is read with a leading byte-order mark, but a 200000-deep nesting is refused. In
// that case the check returns false and properties.json stays as written.
TEST_F(PropertiesVersion, UpdateFileIsReadAsEditorsAndHostileHandsWriteIt) {
  struct Case {
    std::string update;
    bool migrates;
  };
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBF" + std::string(kShippedUpdate), true},
      {"{\"Profiles\": " + std::string(200000, '[') + std::string(200000, ']') + "}", false},
  };
  const std::string legacy = R"({"Profiles": [{"Name": "Mine"}]})";
  for (const Case& c : cases) {
    writeFile(files_.update, c.update);
    EXPECT_EQ(check(legacy), c.migrates);
    EXPECT_EQ(readFile(files_.properties) != legacy, c.migrates);
  }
}

// When the update file cannot be parsed, the check fails and the legacy file is kept byte for
// byte, but both warnings are still issued.
TEST_F(PropertiesVersion, MissingUpdateFileLeavesTheLegacyFileAlone) {
  writeFile(files_.update, "{ not json");
  const std::string legacy = R"({"Profiles": [{"Name": "A"}]})";
  EXPECT_FALSE(check(legacy));
  EXPECT_EQ(readFile(files_.properties), legacy);
  EXPECT_NE(out_.find(kOutOfDate), std::string::npos);
  EXPECT_NE(summaryText().find(kVersionOne), std::string::npos);
}

// dev.properties_debug turns on step tracing in the summary. A missing version is traced as 0, and
// the trace shows the reload that follows the rewrite.
TEST_F(PropertiesVersion, TracingWritesEachStep) {
  writeFile(files_.backup, "{}");
  EXPECT_TRUE(check(R"({"dev": {"properties_debug": true}})"));
  const std::vector<std::string> expected = {
      "property: version:0",
      "copy: " + files_.properties + " to " + files_.properties + ".v0 successful",
      "parsed: " + files_.update + " successful",
      "rewrote: " + files_.properties + " successful",
      "properties.json:" + files_.properties + " exists",
      "properties initialized:true",
      "property: version:1",
      "properties.bak:" + files_.backup + " exists",
  };
  const std::string text = summaryText();
  std::size_t at = 0;
  // Each search starts after the previous match, so the lines must appear in this order, though
  // other lines may lie between them.
  for (const std::string& line : expected) {
    const std::size_t found = text.find(line + "\n", at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found + line.size();
  }
}

// After a rewrite, no properties.json.tmp may remain beside the file.
TEST_F(PropertiesVersion, RewriteLeavesNoTemporaryFileBehind) {
  EXPECT_TRUE(check(R"({"Profiles": []})"));
  EXPECT_FALSE(fileExists(files_.properties + ".tmp"));
  // The pretty form: four spaces per level, one member per line.
  EXPECT_NE(readFile(files_.properties).find("\n    \"version\": 1,\n"), std::string::npos);
}

}  // namespace
}  // namespace zentup
