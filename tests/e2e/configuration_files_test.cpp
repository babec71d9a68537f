// Configuration files as users leave them: a legacy properties.json migrated over several
// runs, an empty saved copy, files that Windows editors begin with a byte-order mark, and
// files nested far deeper than any configuration is.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scanner_fixture.h"
#include "support/contains.h"

namespace zentup {
namespace {

using test::contains;
using test::fileExists;
using test::readFile;
using test::RunResult;
using test::Sandbox;
using test::ScannerUnderTest;
using test::shippedScanner;
using test::writeFile;

// Put in front of each configuration file's existing content in ByteOrderMarksAreSkipped; the last
// check there looks for it at offset 0 of properties.json after the run.
const std::string kByteOrderMark = "\xEF\xBB\xBF";

// One legacy file is run over three times, so the checks cover what repeated migration leaves
// behind, not just the first rewrite.
TEST(Migration, VersionZeroFileKeepsTheUsersProfilesAndModelsOverThreeRuns) {
  Sandbox box;
  const std::string properties = box.configFile("properties.json");
  const std::string legacy = R"({"version": 0,
    "Profiles": [{"Name": "BenchPort", "Interface": "RS-232", "BaudRate": 9600, "DataBits": 8,
                  "Parity": "None", "StopBits": 1}],
    "Models": [{"ShortName": "BenchModel", "Patterns": ["4242"]}]})";
  writeFile(properties, legacy);
  // Each of the three runs is expected to print the out-of-date warning and leave a file holding
  // "version": 1 with the profile and the model keyed by their names.
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    const RunResult result = box.run({});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(contains(result.out, "Warning: The properties.json file is out of date."));
    const std::string migrated = readFile(properties);
    EXPECT_TRUE(contains(migrated, "\"version\": 1,"));
    EXPECT_TRUE(contains(migrated, "\"BenchPort\": {"));
    EXPECT_TRUE(contains(migrated, "\"BenchModel\": {"));
  }
  // After three runs the .v0 copy still holds the version 0 text byte for byte and no .v0.1 copy
  // exists, so later runs neither overwrite the saved copy nor add another one.
  EXPECT_EQ(readFile(properties + ".v0"), legacy);
  EXPECT_FALSE(fileExists(properties + ".v0.1"));

  // -N lists profiles one per line. BenchPort comes from the legacy file; ServicePort, which the
  // legacy file never named, is expected in the list as well.
  RunResult listing = box.run({"-N"});
  EXPECT_EQ(listing.status, 0);
  EXPECT_TRUE(contains(listing.out, "\nBenchPort "));
  EXPECT_TRUE(contains(listing.out, "\nServicePort "));
  listing = box.run({"-M"});
  EXPECT_TRUE(contains(listing.out, "\nBenchModel\n"));
}

// With properties.json gone and an empty properties.bak, the backup is still copied into place and
// then fails to parse, ending with 6; the empty properties.json stays behind.
TEST(StartupRun, EmptyBackupIsCopiedAndReportedAsUnparsable) {
  Sandbox box;
  const std::string properties = box.configFile("properties.json");
  std::filesystem::remove(properties);
  writeFile(box.configFile("properties.bak"), "");
  const RunResult run = box.run({});
  EXPECT_EQ(run.status, 6);
  EXPECT_EQ(run.err, "Exiting with code 6 (Error: Failed to parse: " + properties + ")\n");
  EXPECT_TRUE(fileExists(properties));
  EXPECT_EQ(readFile(properties), "");
}

TEST(HostileConfiguration, DeepNestingEndsAsAnUnparsableFile) {
  // 200000 opening brackets followed by as many closing ones; each case writes this text to one
  // file and expects status 6 with a closing line that names a file.
  const std::string deep = "{\"Profiles\": " + std::string(200000, '[') + std::string(200000, ']') + "}";
  struct Case {
    std::string file;
    std::vector<std::string> arguments;
    std::string closing;  // the message of the closing line, before the file's path
  };
  const std::vector<Case> cases = {
      {"properties.json", {}, "Failed to parse: "},
      {"properties.upd", {}, "Failed to migrate properties from: "},
      {"modswid.json", {"-a", "RS232Scanner"}, "Failed to parse "},
      {"prf_parser.json", {"-a", "RS232Scanner"}, "Failed to parse "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Sandbox box;
    writeFile(box.configFile(c.file), deep);
    // properties.upd is read when a legacy properties.json is migrated.
    const bool migrating = c.file == "properties.upd";
    // properties.upd is only read during migration, so a legacy properties.json without a version
    // key is written beside it to start one.
    if (migrating) writeFile(box.configFile("properties.json"), R"({"Profiles": []})");
    const RunResult run = box.run(c.arguments);
    EXPECT_EQ(run.status, 6);
    // For properties.upd the closing line names properties.json, the file being migrated, and not
    // the .upd file that holds the deep text.
    const std::string named = box.configFile(migrating ? "properties.json" : c.file);
    const std::string closing = "Exiting with code 6 (Error: " + c.closing + named + ")\n";
    // Only the end of standard error is compared, so any lines the run writes before the closing
    // one do not affect the result.
    EXPECT_TRUE(run.err.size() >= closing.size() && run.err.ends_with(closing)) << run.err;
  }
}

TEST(HostileConfiguration, ByteOrderMarksAreSkipped) {
  Sandbox box;
  // Same settings as the DeviceRun fixture: pauses at 2 % and ihs_timeout at 1000.
  box.setProperty("time_scale_percent", rapidjson::Value(2), "dev");
  box.setProperty("ihs_timeout", rapidjson::Value(1000));
  // Each file is rewritten with the mark followed by its current content, so the run must read all
  // three past the mark.
  for (const char* name : {"properties.json", "modswid.json", "prf_parser.json"}) {
    writeFile(box.configFile(name), kByteOrderMark + readFile(box.configFile(name)));
  }
  ScannerUnderTest scanner(box, "RS232Scanner", shippedScanner("handheld-7300q-lt"));
  const RunResult run = box.run(scanner.arguments());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "Exiting with code 0:  (Success)\n");
  EXPECT_TRUE(contains(run.out, "TopModelNumber:HQ7312345678\n"));
  // rfind with position 0 can only match at the start, so this checks that properties.json still
  // begins with the mark after the run.
  EXPECT_EQ(readFile(box.configFile("properties.json")).rfind(kByteOrderMark, 0), 0u);
}

}  // namespace
}  // namespace zentup
