// zentup.exe under Wine without a scanner: where it finds its configuration (the registry
// value, or the folder beside the program), the help, the profile list, a COM port that does
// not exist, and an exit code above 255 reaching the calling script whole and the run history.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/contains.h"
#include "support/json_lines.h"
#include "support/temp_folder.h"
#include "support/version_line.h"
#include "wine_case.h"

namespace zentup {
namespace {

using test::contains;
using test::fileExists;
using test::readFile;
using test::RunResult;
using test::WineCase;

// Every run's standard output begins with the version line followed by an empty line. The tests
// below check for that with rfind(prefix, 0), which is 0 only when the text starts with the
// prefix.
const std::string kBanner = test::versionLine() + "\n\n";
// kDataFolder is the fixed Windows folder that takes the logs once the configuration folder comes
// from the registry.
constexpr const char* kOrbelanKey = "HKLM\\SOFTWARE\\ORBELAN";
constexpr const char* kDataFolder = "C:\\ProgramData\\Orbelan\\zentup";

// The same data folder, seen from Linux inside the prefix's drive_c. It lies outside every case
// folder, so it is shared by all cases.
std::string dataFolderOnDisk() { return test::wineSetup().prefix + "/drive_c/ProgramData/Orbelan/zentup"; }

// With no registry value set, the properties and logs are looked up in the bin folder where
// WineCase placed zentup.exe.
TEST(WindowsStartup, ConfigurationBesideTheProgramAndHelp) {
  WineCase box;
  const RunResult run = box.run({"--help"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "Exiting with code 0\n");
  EXPECT_EQ(run.out.rfind(kBanner + "   --help     Show this message\n\nInformation\n", 0), 0u) << run.out;
  const std::string bin = box.windowsFolder() + "\\bin";
  EXPECT_TRUE(contains(run.out, "Properties are located at: \n   " + bin + "\\Configuration\\properties.json\n\n"
                                "Log files are located at: \n   " + bin + "\\logs\n"))
      << run.out;
  // The summary log begins with a fixed byte prefix, the version line and the operating system
  // line. The command line is logged with a trailing space before an empty line.
  const std::string summary = readFile(box.logFile("orblog.txt"));
  EXPECT_EQ(summary.rfind("\xEF\xBB\xBF\n" + test::versionLine() + "\nOperating System: Windows 7\n", 0), 0u) << summary;
  EXPECT_TRUE(contains(summary, bin + "\\zentup.exe --help \n\nExiting with code 0\n")) << summary;
}

// Only the "From:" line may differ from the Linux program's output, because it names the
// properties file by its path. Everything after it must match byte for byte.
TEST(WindowsStartup, ProfileListEqualsTheLinuxProgramsList) {
  WineCase box;
  const RunResult run = box.run({"-N"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "Exiting with code 0\n");
  const test::Sandbox reference;
  const RunResult referenceRun = reference.run({"-N"});
  // The reference is asserted first, so the substr that follows always cuts at the end of a
  // "From:" line that is really there.
  ASSERT_EQ(referenceRun.status, 0);
  const std::string referenceFrom = kBanner + "From: " + reference.configFile("properties.json") + "\n";
  ASSERT_EQ(referenceRun.out.rfind(referenceFrom, 0), 0u) << referenceRun.out;
  EXPECT_EQ(run.out, kBanner + "From: " + box.windowsFolder() + "\\bin\\Configuration\\properties.json\n" +
                         referenceRun.out.substr(referenceFrom.size()));
  EXPECT_TRUE(contains(run.out, "RS232Scanner")) << run.out;
}

// The configuration folder is moved away and the registry value points at its new place. Passing
// kOrbelanKey as the key to remove makes the case delete the whole key when it ends.
TEST(WindowsStartup, ConfigurationFolderFromTheRegistry) {
  WineCase box;
  std::filesystem::rename(box.configFolder(), box.folder() + "/settings");
  const std::string settings = box.windowsFolder() + "\\settings";
  box.addMachineValue(kOrbelanKey, "zentup_config_folder", settings, kOrbelanKey);
  // The data folder is shared and may already hold a summary from other cases. Growth in size is
  // therefore what shows that this run wrote to it.
  const std::string summaryBefore = readFile(dataFolderOnDisk() + "/orblog.txt");
  const RunResult run = box.run({"--help"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "Properties are located at: \n   " + settings + "\\properties.json\n")) << run.out;
  // Logs then go to the fixed data folder.
  EXPECT_TRUE(contains(run.out, "Log files are located at: \n   " + std::string(kDataFolder) + "\n")) << run.out;
  EXPECT_GT(readFile(dataFolderOnDisk() + "/orblog.txt").size(), summaryBefore.size());
  // Nothing may go to the bin folder's logs once the registry names the configuration folder.
  EXPECT_FALSE(fileExists(box.logFile("orblog.txt")));
}

TEST(WindowsStartup, RegistryFolderThatDoesNotExist) {
  WineCase box;
  const std::string elsewhere = box.windowsFolder() + "\\elsewhere";
  box.addMachineValue(kOrbelanKey, "zentup_config_folder", elsewhere, kOrbelanKey);
  // Even with no arguments, a missing registry folder ends the run with status 1 and names the
  // folder with a trailing backslash.
  const RunResult run = box.run({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ERROR: It appears " + elsewhere + "\\ and its contained files are missing.\n"
                     "\nExiting application!\n");
}

TEST(WindowsStartup, ComPortThatDoesNotExist) {
  WineCase box;
  box.setProperty("time_scale_percent", rapidjson::Value(10), "dev");
  // COM port 97 is given no link by this case. The failure is reported on standard error, which
  // names the summary log in the bin folder.
  const RunResult run = box.run({"-a", "RS232Scanner", "-c", "97", "-Xnowmi"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Exiting with code 1 (Error: Failed to open endpoint. See the summary log " + box.windowsFolder() +
                         "\\bin\\logs\\orblog.txt for details.)\n");
}

// LegacyErrorCodes false allows codes such as 301. runWithWholeExitCode reads the code through
// cmd's ERRORLEVEL, the way a calling script would.
TEST(WindowsStartup, CodeAboveTwoHundredFiftyFiveReachesTheCaller) {
  WineCase box;
  box.setProperty("LegacyErrorCodes", rapidjson::Value(false));
  const RunResult run = box.runWithWholeExitCode({"--help", "extra"});
  EXPECT_EQ(run.status, 301) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "Unknown or poorly formatted parameter: extra\n")) << run.err;
  EXPECT_TRUE(contains(run.err, "Exiting with code 301 (Error: Invalid command line parameter(s))\n"));
  // The unknown parameter ends the run before the help text is printed.
  EXPECT_FALSE(contains(run.out, "Show this message"));
}

TEST(WindowsStartup, RunHistoryRecordsTheWholeStatus) {
  WineCase box;
  box.setProperty("LegacyErrorCodes", rapidjson::Value(false));
  const RunResult run = box.runWithWholeExitCode({"--help", "extra"});
  EXPECT_EQ(run.status, 301) << run.out << run.err;
  // The history gets exactly one JSON line for this one run, and both "code" and "status" hold the
  // whole 301.
  const std::vector<std::string> lines = test::linesOf(readFile(box.logFile("history.jsonl")));
  ASSERT_EQ(lines.size(), 1u);
  const rapidjson::Document record = test::parsedJson(lines.front());
  EXPECT_EQ(record["code"].GetInt(), 301);
  EXPECT_EQ(record["status"].GetInt(), 301);
  EXPECT_STREQ(record["message"].GetString(), "Invalid command line parameter(s)");
  const auto& commandLine = record["commandLine"];
  // Entry 0 of commandLine is the program itself, followed by the two arguments.
  ASSERT_EQ(commandLine.Size(), 3u);
  EXPECT_STREQ(commandLine[1].GetString(), "--help");
  EXPECT_STREQ(commandLine[2].GetString(), "extra");
  // The lock file is left next to the history file after the run.
  EXPECT_TRUE(fileExists(box.logFile("history.jsonl.lock")));
}

}  // namespace
}  // namespace zentup
