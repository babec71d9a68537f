// The single exit path seen from outside: closing lines, legacy mapping, the traffic-log
// line and the log files of runs that end before a device is opened.

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Turns the legacy mapping on or off by rewriting the first "LegacyErrorCodes": true in
// properties.upd and saving the result as properties.json. The 24 is the length of that literal:
// quote, 16 letters, quote, colon, space and four letters. If the literal is absent, find returns
// npos and replace throws std::out_of_range, so the shipped text must hold it exactly.
void setLegacy(const Sandbox& box, const std::string& value) {
  std::string properties = readFile(box.configFile("properties.upd"));
  properties.replace(properties.find("\"LegacyErrorCodes\": true"), 24, "\"LegacyErrorCodes\": " + value);
  writeFile(box.configFile("properties.json"), properties);
}

// With the sandbox's default properties, an unknown profile ends with status 1. The console's
// closing line and the summary log's last line both name the reason, but only the summary log
// gives the detail, with the properties file path.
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
  // Prefix check through rfind at position 0: the traffic log starts with a byte-order mark, an
  // empty line, the version line and then the operating system line, in that order.
  EXPECT_EQ(traffic.rfind("\xEF\xBB\xBF\n" + test::versionLine() + "\nOperating System: ", 0), 0u);
  // The command line is echoed with a space after each argument, and an empty line follows it.
  EXPECT_TRUE(contains(traffic, box.binFolder() + "/zentup -a NoSuchProfile \n\n"));
}

TEST(ExitPath, LegacyFalseGivesTheFullCodeAndAStringCountsAsMissing) {
  Sandbox box;
  setLegacy(box, "false");
  RunResult run = box.run({"-a", "NoSuchProfile"});
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.err, "Exiting with code 101 (Error: Unknown device profile.)\n");

  // setLegacy reads properties.upd again, not the properties.json written above, so the literal it
  // replaces is still there on this second call. The quoted "false" is not taken as a boolean: it
  // is treated like a missing key, and the run ends with 1 as in the legacy case.
  setLegacy(box, "\"false\"");
  run = box.run({"-a", "NoSuchProfile"});
  EXPECT_EQ(run.status, 1);
}

TEST(ExitPath, TrafficLogRingAdvancesRunByRun) {
  Sandbox box;
  // Each run takes the next traffic log of the ring: three runs give orblog0 to orblog2 and
  // nothing at orblog3.
  for (int i = 0; i < 3; ++i) box.run({"-a", "NoSuchProfile"});
  EXPECT_TRUE(fileExists(box.logFile("orblog0.txt")));
  EXPECT_TRUE(fileExists(box.logFile("orblog1.txt")));
  EXPECT_TRUE(fileExists(box.logFile("orblog2.txt")));
  EXPECT_FALSE(fileExists(box.logFile("orblog3.txt")));
  // The summary log is appended: one run header per run, one byte-order mark.
  const std::string summary = readFile(box.summaryLog());
  std::size_t headers = 0;
  // Each search starts one past the last hit, so the same header is never counted twice.
  for (std::size_t at = summary.find("zentup version"); at != std::string::npos;
       at = summary.find("zentup version", at + 1)) {
    ++headers;
  }
  EXPECT_EQ(headers, 3u);
  // Searching from position 1 finds no later byte-order mark, so the appended runs did not each
  // write one.
  EXPECT_EQ(summary.find("\xEF\xBB\xBF", 1), std::string::npos);
}

TEST(ExitPath, CustomSummaryLogAndItsRing) {
  Sandbox box;
  const std::string custom = box.root() + "/mylog.txt";
  const RunResult run = box.run({"-l", custom, "-a", "NoSuchProfile"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(fileExists(custom));
  // The traffic logs of a custom summary log are named after it, with the ring index before the
  // extension: mylog.txt gives mylog0.txt.
  EXPECT_TRUE(fileExists(box.root() + "/mylog0.txt"));
  EXPECT_TRUE(contains(run.err, "Exiting with code 1 (Error: Unknown device profile.)"));
}

// A summary log chosen with -l may name a file of the user's. Neither it nor a neighbour at a
// ring member's name is capped, truncated or deleted: the run ends with 118 naming the file.
TEST(ExitPath, FilesOfTheUsersBesideTheChosenSummaryLogSurvive) {
  // One case for each kind of collision with a user file. The fields named and log fill in the
  // expected closing line.
  struct Case {
    const char* title;
    std::vector<std::string> arguments;
    bool notesPresent;
    std::string named;   // the file the closing line names
    std::string log;     // which log it was to be
  };
  // In the help case, notes.txt exists, is over the cap and is itself the chosen summary log. In
  // the device case, notes.txt is absent, but notes1.txt, a name the traffic ring uses, holds the
  // user's text.
  const std::vector<Case> cases = {
      {"help with notes over the cap", {"--help"}, true, "notes.txt", "summary"},
      {"device run beside notes1", {"-a", "NoSuchProfile"}, false, "notes1.txt", "traffic"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    const std::string notes = box.root() + "/notes.txt";
    const std::string bigNotes(200000, 'n');  // the shipped cap is 100 000 bytes
    if (c.notesPresent) writeFile(notes, bigNotes);
    writeFile(box.root() + "/notes1.txt", "other notes\n");
    std::vector<std::string> arguments = {"-l", notes};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());

    const RunResult run = box.run(arguments);

    const std::string named = box.root() + "/" + c.named;
    // The legacy mapping is left on here, so the status is 1.
    EXPECT_EQ(run.status, 1) << c.title;
    EXPECT_EQ(run.err, "Cannot use the log file \"" + named +
                           "\". It was not written by zentup and is left as it is.\n"
                           "Exiting with code 1 (Error: Failed to open the " + c.log + " log: " + named + ")\n")
        << c.title;
    // The help run leaves all 200 000 bytes of notes.txt in place. The device run fails on its
    // traffic log and leaves no summary log behind at notes.txt.
    if (c.notesPresent) EXPECT_TRUE(readFile(notes) == bigNotes) << c.title;
    else EXPECT_FALSE(fileExists(notes)) << c.title;
    EXPECT_EQ(readFile(box.root() + "/notes1.txt"), "other notes\n") << c.title;
    // The refused name is not replaced by another ring member either.
    EXPECT_FALSE(fileExists(box.root() + "/notes0.txt")) << c.title;
  }
}

// Logs that the program wrote itself at a path chosen with -l are still capped and rotated,
// also when each summary log begins with the warning about an old properties file.
TEST(ExitPath, OwnLogsBesideTheChosenSummaryLogAreCappedAndRotated) {
  Sandbox box;
  // Version 1 makes each summary log open with the old-properties warning checked below.
  box.setProperty("version", rapidjson::Value(1));
  // A ring of two traffic logs, mylog0.txt and mylog1.txt.
  box.setProperty("MaxLogFiles", rapidjson::Value(2));
  box.setProperty("SummaryMaxSize", rapidjson::Value(0));  // every run starts a new summary log
  const std::string custom = box.root() + "/mylog.txt";
  const std::string member0 = box.root() + "/mylog0.txt";
  const std::string member1 = box.root() + "/mylog1.txt";
  // The traffic log expected in each run, in order: the third run wraps back to mylog0.txt.
  for (const std::string& taken : {member0, member1, member0}) {
    const RunResult run = box.run({"-l", custom, "-a", "NoSuchProfile"});
    EXPECT_EQ(run.err, "Exiting with code 1 (Error: Unknown device profile.)\n");
    EXPECT_TRUE(contains(run.out, "traffic log: " + taken + "\n")) << run.out;
  }
  EXPECT_TRUE(fileExists(member0));
  // After the wrap only mylog0.txt is left; the second run's mylog1.txt is gone.
  EXPECT_FALSE(fileExists(member1));
  const std::string summary = readFile(custom);
  // The last summary log starts with the byte-order mark, directly followed by the warning, before
  // any run header.
  EXPECT_EQ(summary.rfind("\xEF\xBB\xBFWarning: properties.json is of version 1.", 0), 0u);
  // The first and last headers sit at the same offset, so there is exactly one run header and the
  // file holds only the last run.
  EXPECT_EQ(summary.find("zentup version"), summary.rfind("zentup version"));
  EXPECT_TRUE(contains(summary, "Traffic Log: " + member0 + "\n"));
}

TEST(ExitPath, SummaryLogThatCannotBeOpened) {
  Sandbox box;
  const std::string unreachable = box.root() + "/missing-folder/log.txt";
  // The run ends on the summary log: the closing line names only that failure and says nothing of
  // the profile X.
  const RunResult run = box.run({"-l", unreachable, "-a", "X"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Cannot open the log file \"" + unreachable + "\". Do you have folder permissions?\n"
                     "Exiting with code 1 (Error: Failed to open the summary log: " + unreachable + ")\n");
}

TEST(ExitPath, ParentNoticeFollowsTheConsoleOutput) {
  Sandbox box;
  // With -Xparent and --help, err holds the closing line, then the parent notice "Success", then
  // the closing line again.
  const RunResult run = box.run({"-Xparent", "1", "--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "Exiting with code 0\nSuccess\nExiting with code 0\n");
}

TEST(ExitPath, ParentNoticeOfAnError) {
  Sandbox box;
  // For an error, the parent notice reads "Error: " with nothing after it. The closing line is
  // then repeated, and the traffic log line goes to err as well.
  const RunResult run = box.run({"-Xparent", "77", "-a", "NoSuchProfile"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Exiting with code 1 (Error: Unknown device profile.)\n"
                     "Error: \n"
                     "Exiting with code 1 (Error: Unknown device profile.)\n"
                     "traffic log: " + box.logFile("orblog0.txt") + "\n");
}

}  // namespace
}  // namespace zentup
