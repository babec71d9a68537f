// Runs of the real program without a device: the start-up check, a run without arguments,
// informational runs, option errors and broken configuration files.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/contains.h"
#include "support/sandbox.h"
#include "support/version_line.h"

namespace zentup {
namespace {

using test::contains;
using test::fileExists;
using test::linesOf;
using test::readFile;
using test::RunResult;
using test::Sandbox;
using test::writeFile;

// The version line and a blank line; every run checked in this file begins its standard output
// with them.
const std::string kBanner = test::versionLine() + "\n\n";

// A POSIX exit status keeps the low eight bits of the code; the closing line has it whole.
int statusOf(int code) { return code & 0xFF; }

// An empty argument list and a single empty argument are both treated as no arguments: hint only,
// status 0, and no summary log is written.
TEST(StartupRun, WithoutArgumentsPrintsTheHintAndEndsQuietly) {
  Sandbox box;
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{""}}) {
    const RunResult run = box.run(arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner + "usage: zentup --help\n");
    EXPECT_EQ(run.err, "");
  }
  EXPECT_FALSE(fileExists(box.summaryLog()));
}

// Both missing files are reported in this order, modswid.json before prf_parser.json, and the run
// ends with 1 after printing only the banner.
TEST(StartupRun, MissingFilesAreListedInOrder) {
  Sandbox box;
  std::filesystem::remove(box.configFile("modswid.json"));
  std::filesystem::remove(box.configFile("prf_parser.json"));
  const RunResult run = box.run({"--help"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kBanner);
  EXPECT_EQ(run.err, "Critical error(s) encountered:\n"
                     "  Cannot find the file " + box.configFile("modswid.json") + "\n"
                     "  Cannot find the file " + box.configFile("prf_parser.json") + "\n"
                     "\nExiting application!\n");
}

// The backup is the update file plus a newline, so the restored content shows which source was
// copied: properties.bak takes precedence over properties.upd.
TEST(StartupRun, MissingPropertiesAreRestoredFromTheBackupFirst) {
  Sandbox box;
  std::filesystem::remove(box.configFile("properties.json"));
  const std::string backup = readFile(box.configFile("properties.upd")) + "\n";
  writeFile(box.configFile("properties.bak"), backup);
  const RunResult run = box.run({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile(box.configFile("properties.json")), backup);
}

// Without a properties.bak, properties.upd is copied byte for byte into properties.json.
TEST(StartupRun, MissingPropertiesAreRestoredFromTheUpdateFile) {
  Sandbox box;
  std::filesystem::remove(box.configFile("properties.json"));
  const RunResult run = box.run({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile(box.configFile("properties.json")), readFile(box.configFile("properties.upd")));
}

// With neither properties.json nor properties.upd present there is no source to restore from, and
// the run ends with 1.
TEST(StartupRun, NoSourceForThePropertiesEndsTheProcess) {
  Sandbox box;
  for (const char* name : {"properties.json", "properties.upd"}) std::filesystem::remove(box.configFile(name));
  const RunResult run = box.run({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ERROR: It appears " + box.configFolder() + "/ is missing files.\n\nExiting application!\n");
}

// A configured folder that does not exist ends the run with 1, yet the data folder for the logs is
// still created.
TEST(StartupRun, ConfiguredFolderThatDoesNotExist) {
  Sandbox box;
  box.setEnv("ZENTUP_CONFIG_FOLDER", box.root() + "/elsewhere");
  const RunResult run = box.run({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ERROR: It appears " + box.root() + "/elsewhere/ and its contained files are missing.\n"
                     "\nExiting application!\n");
  // Logs then go to the fixed data folder.
  EXPECT_TRUE(std::filesystem::is_directory(box.dataFolder()));
}

// The whole configuration folder is moved and named by the variable; properties are read from
// there, while the logs, orblog.txt included, go to the data folder.
TEST(StartupRun, ConfiguredFolderIsUsedWhenItHoldsTheFiles) {
  Sandbox box;
  std::filesystem::rename(box.configFolder(), box.root() + "/cfg");
  box.setEnv("ZENTUP_CONFIG_FOLDER", box.root() + "/cfg");
  const RunResult run = box.run({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(contains(run.out, "Properties are located at: \n   " + box.root() + "/cfg/properties.json\n"));
  EXPECT_TRUE(contains(run.out, "Log files are located at: \n   " + box.dataFolder() + "\n"));
  EXPECT_TRUE(fileExists(box.dataFolder() + "/orblog.txt"));
}

// runUnprivileged makes copying properties.upd fail; the message names both paths and the run ends
// with 1.
TEST(StartupRun, RestoringWithoutAdministrativeRightsFails) {
  Sandbox box;
  std::filesystem::remove(box.configFile("properties.json"));
  const RunResult run = box.runUnprivileged({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Critical error encountered:\n"
                     "  Failed to copy \"" + box.configFile("properties.upd") + "\"\n"
                     "    to \"" + box.configFile("properties.json") + "\"\n"
                     "  Be sure you are running with administrative rights.\n"
                     "\nExiting application!\n");
}

// The summary log starts with the byte-order mark, a newline and the version line, and records the
// command line followed by a trailing space.
TEST(HelpRun, PrintsUsageAndLogsTheRun) {
  Sandbox box;
  const RunResult run = box.run({"--help", "-N"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "Exiting with code 0\n");
  EXPECT_TRUE(run.out.rfind(kBanner + "   --help     Show this message\n\nInformation\n", 0) == 0);
  EXPECT_FALSE(contains(run.out, "From: "));
  EXPECT_TRUE(contains(run.out, "Properties are located at: \n   " + box.configFile("properties.json") +
                                    "\n\nLog files are located at: \n   " + box.logsFolder() + "\n"));
  const std::string summary = readFile(box.summaryLog());
  EXPECT_EQ(summary.rfind("\xEF\xBB\xBF\n" + test::versionLine() + "\nOperating System: ", 0), 0u);
  EXPECT_TRUE(contains(summary, "\n" + box.binFolder() + "/zentup --help -N \n\nExiting with code 0\n"));
  // Informational runs open no traffic log.
  EXPECT_FALSE(fileExists(box.logFile("orblog0.txt")));
}

// Every bad parameter gets its own line, in order. The rejected value 12345 after -b is reported
// again as an unknown parameter, so it is not taken as the option's argument. With legacy codes
// on, the run ends with 6.
TEST(OptionRun, ErrorsAreListedAndMappedToSix) {
  Sandbox box;
  const RunResult run = box.run({"-help", "-b", "12345", "-a"});
  EXPECT_EQ(run.status, 6);
  EXPECT_EQ(run.err, "Unknown or poorly formatted parameter: -help\n"
                     "-b requires a valid baud rate as an argument\n"
                     "Unknown or poorly formatted parameter: 12345\n"
                     "-a requires an argument\n"
                     "Exiting with code 6 (Error: Invalid command line parameter(s))\n");
  EXPECT_EQ(run.out, kBanner);
}

TEST(OptionRun, LegacyCodesOffGivesTheFullCode) {
  Sandbox box;
  std::string properties = readFile(box.configFile("properties.json"));
  // The searched text is exactly 24 characters, so the replace swaps it whole. If the default file
  // lacks that text, find returns npos and std::string::replace throws std::out_of_range.
  properties.replace(properties.find("\"LegacyErrorCodes\": true"), 24, "\"LegacyErrorCodes\": false");
  writeFile(box.configFile("properties.json"), properties);
  const RunResult run = box.run({"--help", "extra"});
  // With legacy codes off the status is 301 & 0xFF = 45, while the closing line shows 301 and no
  // help text is printed.
  EXPECT_EQ(run.status, statusOf(301));
  EXPECT_TRUE(contains(run.err, "Unknown or poorly formatted parameter: extra\n"));
  EXPECT_TRUE(contains(run.err, "Exiting with code 301 (Error: Invalid command line parameter(s))\n"));
  EXPECT_FALSE(contains(run.out, "Show this message"));
}

// Truncated JSON fails both a run without arguments and a -N run with 6, so properties.json is
// parsed even when there is nothing to do.
TEST(BrokenConfiguration, UnparsablePropertiesEndWithSix) {
  Sandbox box;
  writeFile(box.configFile("properties.json"), "{ \"version\": 3, ");
  const std::string expected =
      "Exiting with code 6 (Error: Failed to parse: " + box.configFile("properties.json") + ")\n";
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{"-N"}}) {
    const RunResult run = box.run(arguments);
    EXPECT_EQ(run.status, 6);
    EXPECT_EQ(run.err, expected);
  }
}

// A malformed prf_parser.json is reported on standard error and in the traffic log; standard
// output holds only the banner and the traffic log path.
TEST(BrokenConfiguration, MalformedTablesEndWithSix) {
  Sandbox box;
  writeFile(box.configFile("prf_parser.json"), "[1, 2");
  RunResult run = box.run({"-a", "RS232Scanner"});
  EXPECT_EQ(run.status, 6);
  EXPECT_EQ(run.err, "Unknow error while parsing " + box.configFile("prf_parser.json") + "\n" +
                         "Exiting with code 6 (Error: Failed to parse " + box.configFile("prf_parser.json") + ")\n");
  EXPECT_TRUE(contains(readFile(box.logFile("orblog0.txt")),
                       "[ info ] Unknow error while parsing " + box.configFile("prf_parser.json") + "\n"));
  EXPECT_EQ(run.out, kBanner + "traffic log: " + box.logFile("orblog0.txt") + "\n");
}

// A file without a version key is treated as legacy: warning, a .v0 copy, version 1, the old
// profile keyed by name, and ServicePort added.
TEST(Migration, LegacyFileIsMigratedByARunWithoutArguments) {
  Sandbox box;
  writeFile(box.configFile("properties.json"),
            R"({"MaxLogFiles": 5, "Profiles": [{"Name": "Old", "Interface": "RS-232"}], "Models": []})");
  const RunResult run = box.run({});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(contains(run.out, "Warning: The properties.json file is out of date."));
  EXPECT_TRUE(fileExists(box.configFile("properties.json.v0")));
  const std::string migrated = readFile(box.configFile("properties.json"));
  EXPECT_TRUE(contains(migrated, "\"version\": 1"));
  EXPECT_TRUE(contains(migrated, "\"Old\": {"));
  EXPECT_TRUE(contains(migrated, "\"ServicePort\": {"));
}

// Version 0 is migrated to version 1 with only the warning printed and nothing on standard error.
TEST(Migration, VersionZeroIsMigratedToVersionOne) {
  Sandbox box;
  writeFile(box.configFile("properties.json"), R"({"version": 0, "LegacyErrorCodes": false})");
  const RunResult run = box.run({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(contains(run.out, "Warning: The properties.json file is out of date."));
  EXPECT_TRUE(contains(readFile(box.configFile("properties.json")), "\"version\": 1,"));
}

// Without administrative rights the status is 303 & 0xFF = 47, the file keeps its legacy text, no
// .v0 copy is made, and the summary log holds the warning.
TEST(Migration, WithoutAdministrativeRightsNothingIsRewritten) {
  Sandbox box;
  const std::string legacy = R"({"LegacyErrorCodes": false, "Profiles": []})";
  writeFile(box.configFile("properties.json"), legacy);
  const RunResult run = box.runUnprivileged({"--help"});
  EXPECT_EQ(run.status, statusOf(303));
  EXPECT_EQ(readFile(box.configFile("properties.json")), legacy);
  EXPECT_FALSE(fileExists(box.configFile("properties.json.v0")));
  EXPECT_TRUE(contains(readFile(box.summaryLog()), "Warning: properties.json is of version 1."));
}

}  // namespace
}  // namespace zentup
