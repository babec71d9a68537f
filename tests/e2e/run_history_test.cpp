// The run history: each run with arguments (a query, an update, an error, an informational
// run) appends one line to history.jsonl in the logs folder, a record that the schema of
// docs/history.schema.json describes; "RunHistory" false appends none.

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/process.h"
#include "scanner_fixture.h"
#include "support/history_check.h"
#include "support/json_lines.h"

namespace zentup {
namespace {

using test::samplePayload;
using test::expectHistoryMatchesTheSchema;
using test::parsedJson;
using test::readFile;
using test::RunResult;
using test::Sandbox;
using test::ScannerUnderTest;
using test::shippedScanner;

std::string textOf(const rapidjson::Value& value) { return std::string(value.GetString(), value.GetStringLength()); }

std::vector<std::string> textsOf(const rapidjson::Value& array) {
  std::vector<std::string> texts;
  for (const auto& item : array.GetArray()) texts.push_back(textOf(item));
  return texts;
}

std::vector<std::string> memberNames(const rapidjson::Value& object) {
  std::vector<std::string> names;
  for (const auto& member : object.GetObject()) names.push_back(textOf(member.name));
  return names;
}

// What a record must hold, beside its time and process id.
struct ExpectedRecord {
  std::vector<std::string> arguments;  // after the program name
  std::string profile;
  std::string device;
  std::string payload;
  int code;
  int status;
  std::string message;  // the message, or for a result a part of it
  std::string revisionBefore;  // empty: no "before"
  std::string revisionAfter;   // empty: no "after"
};

class RunHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.setProperty("time_scale_percent", rapidjson::Value(2), "dev");
    box_.setProperty("ihs_timeout", rapidjson::Value(1000));
  }
  std::string historyPath() const { return box_.logFile("history.jsonl"); }
  std::vector<std::string> historyLines() const { return test::linesOf(readFile(historyPath())); }

  // Runs zentup and checks the one line it appended.
  void runAndCheckRecord(const ExpectedRecord& expected) {
    const std::size_t before = historyLines().size();
    const RunResult run = box_.run(expected.arguments);
    ASSERT_EQ(run.status, expected.status) << run.err;
    const std::vector<std::string> lines = historyLines();
    ASSERT_EQ(lines.size(), before + 1) << readFile(historyPath());
    checkRecord(lines.back(), expected);
  }

  void checkRecord(const std::string& line, const ExpectedRecord& expected) const {
    const rapidjson::Document record = parsedJson(line);
    std::vector<std::string> names = {"time", "started", "pid", "commandLine", "profile", "device", "payload"};
    // A run with a payload tells whether it was a dry run, and names the bytes it loaded.
    if (!expected.payload.empty()) names.insert(names.end(), {"dryRun", "payloadSha256"});
    names.insert(names.end(), {"code", "status", "message"});
    // A run that opened a device took its lock.
    if (!expected.device.empty()) names.push_back("deviceLock");
    if (!expected.revisionBefore.empty()) names.push_back("before");
    if (!expected.revisionAfter.empty()) names.push_back("after");
    ASSERT_EQ(memberNames(record), names) << line;
    EXPECT_GT(record["pid"].GetUint64(), 0u);
    std::vector<std::string> commandLine = {box_.binFolder() + "/zentup"};
    commandLine.insert(commandLine.end(), expected.arguments.begin(), expected.arguments.end());
    EXPECT_EQ(textsOf(record["commandLine"]), commandLine);
    EXPECT_EQ(textOf(record["profile"]), expected.profile);
    EXPECT_EQ(textOf(record["device"]), expected.device);
    EXPECT_EQ(textOf(record["payload"]), expected.payload);
    EXPECT_EQ(record["code"].GetInt(), expected.code);
    EXPECT_EQ(record["status"].GetInt(), expected.status);
    if (expected.message.empty()) {
      EXPECT_EQ(textOf(record["message"]), "");
    } else {
      EXPECT_NE(textOf(record["message"]).find(expected.message), std::string::npos) << line;
    }
    checkIdentity(record, "before", expected.revisionBefore);
    checkIdentity(record, "after", expected.revisionAfter);
  }

  // The handheld's identity, with the revision of that query.
  static void checkIdentity(const rapidjson::Document& record, const char* name, const std::string& revision) {
    if (revision.empty()) return;
    const rapidjson::Value& identity = record[name];
    EXPECT_EQ(memberNames(identity),
              (std::vector<std::string>{"modelNumber", "serialNumber", "firmwareRevision", "applicationId"}))
        << name;
    EXPECT_EQ(textOf(identity["modelNumber"]), "HQ7312345678") << name;
    EXPECT_EQ(textOf(identity["serialNumber"]), "21347B0419") << name;
    EXPECT_EQ(textOf(identity["firmwareRevision"]), revision) << name;
  }

  Sandbox box_;
};

TEST_F(RunHistory, EveryRunWithArgumentsAppendsItsLine) {
  auto handheld = shippedScanner("handheld-7300q-lt");
  handheld.scanner->update.restartDelay = std::chrono::milliseconds(0);
  ScannerUnderTest scanner(box_, "RS232Scanner", handheld);
  const std::vector<std::string> query = scanner.arguments();
  const std::string device = query.at(3);  // -a RS232Scanner -c <device>
  const std::string payload = samplePayload("handheld-7300q-lt.S37");
  std::vector<std::string> update = scanner.arguments({"-f", payload, "-v", "0"});

  runAndCheckRecord({query, "RS232Scanner", device, "", 0, 0, " (Success)", "4712", ""});
  runAndCheckRecord({update, "RS232Scanner", device, payload, 3, 3, "FirmwareRevision: 4712 ===> 4713", "4712",
                     "4713"});
  runAndCheckRecord({{"-a", "NoSuchProfile"}, "NoSuchProfile", "", "", 101, 1, "Unknown device profile.", "", ""});
  runAndCheckRecord({{"--help"}, "", "", "", 5, 0, "", "", ""});
  expectHistoryMatchesTheSchema(historyPath());
}

TEST_F(RunHistory, StaysInTheLogsFolderWhenTheSummaryLogIsMoved) {
  const std::string elsewhere = box_.root() + "/elsewhere.txt";
  runAndCheckRecord({{"-l", elsewhere, "-a", "NoSuchProfile"}, "NoSuchProfile", "", "", 101, 1,
                     "Unknown device profile.", "", ""});
  EXPECT_TRUE(test::fileExists(elsewhere));
  EXPECT_FALSE(test::fileExists(box_.root() + "/history.jsonl"));
}

TEST_F(RunHistory, SettingFalseAppendsNothing) {
  box_.setProperty("RunHistory", rapidjson::Value(false));
  EXPECT_EQ(box_.run({"--help"}).status, 0);
  EXPECT_EQ(box_.run({"-a", "NoSuchProfile"}).status, 1);
  EXPECT_FALSE(test::fileExists(historyPath()));
}

TEST_F(RunHistory, RunWithoutArgumentsAppendsNothing) {
  EXPECT_EQ(box_.run({}).status, 0);
  EXPECT_FALSE(test::fileExists(historyPath()));
}

}  // namespace
}  // namespace zentup
