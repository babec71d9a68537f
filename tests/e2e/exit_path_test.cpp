// The single exit path seen from outside: closing lines, legacy mapping, the traffic-log
// line and the log files of runs that end before a device is opened.

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace zentup {
namespace {

using test::fileExists;
using test::readFile;
using test::RunResult;
using test::Sandbox;
using test::writeFile;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void setLegacy(const Sandbox& box, const std::string& value) {
  std::string properties = readFile(box.configFile("properties.upd"));
  properties.replace(properties.find("\"LegacyErrorCodes\": true"), 24, "\"LegacyErrorCodes\": " + value);
  writeFile(box.configFile("properties.json"), properties);
}

TEST(ExitPath, UnknownProfileWithLegacyCodes) {
  Sandbox box;
  const RunResult run = box.run({"-a", "NoSuchProfile"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Exiting with code 1 (Error: Unknown device profile.)\n");
  EXPECT_TRUE(contains(run.out, "traffic log: " + box.logFile("orblog0.txt") + "\n"));
  const std::string summary = readFile(box.summaryLog());
  EXPECT_TRUE(contains(summary, "Traffic Log: " + box.logFile("orblog0.txt") + "\n"));
  EXPECT_TRUE(contains(summary, "Error: Properties file missing profile with Name \"NoSuchProfile\" @ " +
                                    box.configFile("properties.json") + "\n"));
  EXPECT_TRUE(contains(summary, "Exiting with code 1 (Error: Unknown device profile.)\n"));
  const std::string traffic = readFile(box.logFile("orblog0.txt"));
  EXPECT_EQ(traffic.rfind("\xEF\xBB\xBF\nzentup version 1.0.28.2\nOperating System: ", 0), 0u);
  EXPECT_TRUE(contains(traffic, box.binFolder() + "/zentup -a NoSuchProfile \n\n"));
}

TEST(ExitPath, LegacyFalseGivesTheFullCodeAndAStringCountsAsMissing) {
  Sandbox box;
  setLegacy(box, "false");
  RunResult run = box.run({"-a", "NoSuchProfile"});
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.err, "Exiting with code 101 (Error: Unknown device profile.)\n");

  setLegacy(box, "\"false\"");
  run = box.run({"-a", "NoSuchProfile"});
  EXPECT_EQ(run.status, 1);
}

TEST(ExitPath, TrafficLogRingAdvancesRunByRun) {
  Sandbox box;
  for (int i = 0; i < 3; ++i) box.run({"-a", "NoSuchProfile"});
  EXPECT_TRUE(fileExists(box.logFile("orblog0.txt")));
  EXPECT_TRUE(fileExists(box.logFile("orblog1.txt")));
  EXPECT_TRUE(fileExists(box.logFile("orblog2.txt")));
  EXPECT_FALSE(fileExists(box.logFile("orblog3.txt")));
  // The summary log is appended: one run header per run, one byte-order mark.
  const std::string summary = readFile(box.summaryLog());
  std::size_t headers = 0;
  for (std::size_t at = summary.find("zentup version"); at != std::string::npos;
       at = summary.find("zentup version", at + 1)) {
    ++headers;
  }
  EXPECT_EQ(headers, 3u);
  EXPECT_EQ(summary.find("\xEF\xBB\xBF", 1), std::string::npos);
}

TEST(ExitPath, CustomSummaryLogAndItsRing) {
  Sandbox box;
  const std::string custom = box.root() + "/mylog.txt";
  const RunResult run = box.run({"-l", custom, "-a", "NoSuchProfile"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(fileExists(custom));
  EXPECT_TRUE(fileExists(box.root() + "/mylog0.txt"));
  EXPECT_TRUE(contains(run.err, "Exiting with code 1 (Error: Unknown device profile.)"));
}

TEST(ExitPath, SummaryLogThatCannotBeOpened) {
  Sandbox box;
  const std::string unreachable = box.root() + "/missing-folder/log.txt";
  const RunResult run = box.run({"-l", unreachable, "-a", "X"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Cannot open the log file \"" + unreachable + "\". Do you have folder permissions?\n"
                     "Exiting with code 1 (Error: Failed to open the summary log: " + unreachable + ")\n");
}

TEST(ExitPath, ParentNoticeFollowsTheConsoleOutput) {
  Sandbox box;
  const RunResult run = box.run({"-Xparent", "1", "--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "Exiting with code 0\nSuccess\nExiting with code 0\n");
}

TEST(ExitPath, ParentNoticeOfAnError) {
  Sandbox box;
  const RunResult run = box.run({"-Xparent", "77", "-a", "NoSuchProfile"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Exiting with code 1 (Error: Unknown device profile.)\n"
                     "Error: \n"
                     "Exiting with code 1 (Error: Unknown device profile.)\n"
                     "traffic log: " + box.logFile("orblog0.txt") + "\n");
}

}  // namespace
}  // namespace zentup
