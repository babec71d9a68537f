// Informational runs (-N, -M) and the runs that end while the device is being chosen.

#include <gtest/gtest.h>

#include "support/contains.h"
#include "support/sandbox.h"
#include "support/version_line.h"

namespace zentup {
namespace {

using test::contains;
using test::fileExists;
using test::readFile;
using test::RunResult;
using test::Sandbox;
using test::writeFile;

// Every listing run's standard output begins with the version line and a blank line.
const std::string kBanner = test::versionLine() + "\n\n";

// The caller's fragment is spliced in before the closing brace, after fixed settings that end with
// ", ", so it must be one or more members with no leading comma.
void writeProperties(const Sandbox& box, const std::string& profilesAndModels) {
  writeFile(box.configFile("properties.json"),
            R"({"version": 3, "MaxLogFiles": 10, "SummaryMaxSize": 100, "ConsoleInfo": false,
                "ConsoleHealth": false, "ConsoleStatistics": false, "ServicePortBufferSize": 200000, )" +
                profilesAndModels + "}");
}

// Names are padded to the longest name plus two: NoInterfaceButALongName has 23 characters, so
// HandheldUsb (11) gets 14 blanks and COM1 (4) gets 21; the profile without an Interface sets the
// width but is not listed.
TEST(ListingRun, ProfilesAreAlignedByTheLongestName) {
  Sandbox box;
  writeProperties(box, R"("Profiles": {"HandheldUsb": {"Interface": "USB-OEM"}, "COM1": {"Interface": "RS-232"},
                                       "NoInterfaceButALongName": {}})");
  const RunResult run = box.run({"-N"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + "From: " + box.configFile("properties.json") + "\n" +
                         "HandheldUsb" + std::string(14, ' ') + "(USB-OEM)\n" +
                         "COM1" + std::string(21, ' ') + "(RS-232)\n");
  EXPECT_EQ(run.err, "Exiting with code 0\n");
  // The summary log records the command line with a trailing blank, and an informational run
  // leaves no traffic log.
  EXPECT_TRUE(contains(readFile(box.summaryLog()), box.binFolder() + "/zentup -N \n\nExiting with code 0\n"));
  EXPECT_FALSE(fileExists(box.logFile("orblog0.txt")));
}

TEST(ListingRun, ModelsInFileOrder) {
  Sandbox box;
  // With no properties written, the sandbox's shipped properties are read.
  RunResult run = box.run({"-M"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + "From: " + box.configFile("properties.json") +
                         "\nFlatbed-90i\nFlatbed-70i\n7300q LT\nHandheld-33 HX\nPortside-55 SP\nDemo\n");
  // The profile listing takes priority over the model listing.
  run = box.run({"-M", "-N"});
  // With both options given, only profiles are listed.
  EXPECT_TRUE(contains(run.out, "RS232Scanner"));
  EXPECT_FALSE(contains(run.out, "Flatbed-90i"));
}

TEST(ListingRun, MissingModelsFailWithCode120) {
  Sandbox box;
  // A properties file without a Models member ends with code 120, and standard output holds only
  // the banner.
  writeProperties(box, R"("LegacyErrorCodes": false, "Profiles": {})");
  const RunResult run = box.run({"-M"});
  EXPECT_EQ(run.status, 120);
  EXPECT_EQ(run.out, kBanner);
  EXPECT_EQ(run.err, "Exiting with code 120 (Error: Failed to parse properties file for model names)\n");
}

TEST(ListingRun, MissingSettingsAreNamedOnStandardErrorUnlessNoWmi) {
  Sandbox box;
  // MaxLogFiles and SummaryMaxSize are missing, yet the run still ends with code 0.
  writeFile(box.configFile("properties.json"), R"({"version": 3, "Models": {}})");
  RunResult run = box.run({"-M"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(contains(run.err, "Property \"MaxLogFiles\" of type number not found.\n"));
  EXPECT_TRUE(contains(run.err, "Property \"SummaryMaxSize\" of type number not found.\n"));
  run = box.run({"-M", "-Xnowmi"});
  EXPECT_EQ(run.err, "Exiting with code 0\n");
}

TEST(DeviceChoice, UnknownModelNameWithDashR) {
  Sandbox box;
  const RunResult run = box.run({"-a", "RS232Scanner", "-r", "-F", "9999 XL"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Unable to find the short model name \"9999 XL\" in the properties file " +
                         box.configFile("properties.json") + "\n" +
                         "Exiting with code 1 (Error: Unrecognized model name (see \"Models\").)\n");
  const std::string summary = readFile(box.summaryLog());
  // The model name holds a blank, so the summary log quotes it on the recorded command line.
  EXPECT_TRUE(contains(summary, box.binFolder() + "/zentup -a RS232Scanner -r -F \"9999 XL\" \n\n"));
}

TEST(DeviceChoice, InvalidProfileEndsWith102AndExplains) {
  Sandbox box;
  // Both the baud rate and the parity are reported for one profile, while DataBits 8 is accepted
  // and never named.
  writeProperties(box, R"("LegacyErrorCodes": false, "Profiles": {
      "Bad": {"Interface": "RS-232", "BaudRate": 300, "DataBits": 8, "Parity": "none", "StopBits": 1}})");
  const RunResult run = box.run({"-a", "Bad", "-c", "1"});
  EXPECT_EQ(run.status, 102);
  EXPECT_EQ(run.err, "Exiting with code 102 (Error:  See the summary log " + box.summaryLog() + " for details.)\n");
  const std::string summary = readFile(box.summaryLog());
  EXPECT_TRUE(contains(summary, "An invalid BaudRate of 300 was specified in properties.json\n"));
  EXPECT_TRUE(contains(summary, "An invalid Parity of none was specified in properties.json\n"));
  EXPECT_FALSE(contains(summary, "DataBits"));
}

TEST(DeviceChoice, NonHexadecimalUsageNamesProfileAndValue) {
  Sandbox box;
  // "4Z00" is not hexadecimal, so the profile is refused with code 102 before any device is
  // opened.
  writeProperties(box, R"("LegacyErrorCodes": false, "Profiles": {"Oem": {"Interface": "USB-OEM", "Usage": "4Z00"}})");
  const RunResult run = box.run({"-a", "Oem"});
  EXPECT_EQ(run.status, 102);
  EXPECT_TRUE(contains(run.err, "Exiting with code 102 (Error: The profile named \"Oem\" has a Usage value \"4Z00\""));
}

}  // namespace
}  // namespace zentup
