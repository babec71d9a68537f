// A recorded run played back: the program runs against the rule-based virtual scanner, its
// traffic log is replayed by the virtual scanner at once (speed 0), and the program run again
// with the same command line must end the same way, write the same report and have the same
// conversation, exchange by exchange.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>

#include "core/codes.h"
#include "replay_exchanges.h"
#include "scanner_fixture.h"
#include "support/contains.h"
#include "support/fake_sysfs.h"
#include "vscanner/field_log.h"
#include "vscanner/field_log_scrub.h"
#include "vscanner/hex_text.h"
#include "vscanner/replay_responder.h"

namespace zentup {
namespace {

using test::contains;
using test::exchangesOf;
using test::fieldLogOf;
using test::readFile;
using test::RunResult;
using test::Sandbox;
using test::ScannerUnderTest;
using vscanner::FieldLog;
using vscanner::ReplayResponder;
using vscanner::ReplaySettings;

std::string samplePayload(const std::string& name) {
  return name.empty() ? "" : std::string(ZENTUP_SOURCE_DIR) + "/tools/virtual-scanner/payloads/" + name;
}

using DescriptionChange = std::function<void(vscanner::ScannerDescription&)>;
// What a run needs beside the scanner (a device tree, a serial-device list entry).
using SandboxSetUp = std::function<void(Sandbox&, ScannerUnderTest&)>;

struct ReplayCase {
  const char* name;
  const char* profile;
  const char* scanner;
  const char* payload;  // empty: a query
  int status;           // the exit code of the run against the described scanner
  std::vector<std::string> options;
  DescriptionChange change;
  SandboxSetUp setUp = {};
  int timeScalePercent = 2;
};

// Test names in CTest's list rather than the case's bytes.
void PrintTo(const ReplayCase& each, std::ostream* out) { *out << each.name; }

// What a run left: its status, its report (times and paths masked) and its traffic log.
struct RunRecord {
  RunResult run;
  std::string report;
  std::string reportJson;
  std::string traffic;
};

std::string masked(std::string text, const std::string& sandbox) {
  static const std::regex time(R"("time": "[^"]*")");
  static const std::regex port(R"(/dev/pts/[0-9]+)");
  text = std::regex_replace(text, time, "\"time\": \"T\"");
  text = std::regex_replace(text, port, "PORT");
  for (std::size_t at = text.find(sandbox); at != std::string::npos; at = text.find(sandbox, at)) {
    text.replace(at, sandbox.size(), "SANDBOX");
  }
  return text;
}

class Replay : public ::testing::Test {
 protected:
  static void prepare(Sandbox& box, const ReplayCase& each) {
    box.setProperty("time_scale_percent", rapidjson::Value(each.timeScalePercent), "dev");
    box.setProperty("ihs_timeout", rapidjson::Value(1000));
    box.setProperty("LegacyErrorCodes", rapidjson::Value(false));
  }

  static std::vector<std::string> options(const ReplayCase& each) {
    std::vector<std::string> more = each.options;
    if (*each.payload != '\0') more.insert(more.begin(), {"-f", samplePayload(each.payload), "-v", "0"});
    return more;
  }

  static RunRecord runAgainst(Sandbox& box, ScannerUnderTest& scanner, const ReplayCase& each) {
    if (each.setUp) each.setUp(box, scanner);
    RunRecord record;
    record.run = box.run(scanner.arguments(options(each)));
    const std::string profile = each.profile;
    record.report = masked(readFile(box.logFile(profile + ".PRF")), box.root());
    record.reportJson = masked(readFile(box.logFile(profile + ".json")), box.root());
    record.traffic = readFile(box.logFile("orblog0.txt"));
    return record;
  }

  static vscanner::ScannerDescription description(const ReplayCase& each) {
    vscanner::ScannerDescription described = test::shippedScannerBackAtOnce(each.scanner);
    if (each.change) each.change(described);
    return described;
  }

  // The run of `each` against the described scanner.
  RunRecord original(const ReplayCase& each) {
    prepare(originalBox_, each);
    ScannerUnderTest scanner(originalBox_, each.profile, description(each));
    return runAgainst(originalBox_, scanner, each);
  }

  // The run of `each` against the replay of `log`, whose responder stays for the checks.
  RunRecord replayed(const ReplayCase& each, FieldLog log, ReplaySettings settings = {false, 0.0}) {
    prepare(replayBox_, each);
    vscanner::ScannerDescription silent = description(each);
    silent.scanner.reset();
    silent.rules.clear();
    ScannerUnderTest scanner(replayBox_, each.profile, silent);
    replay_ = std::make_shared<ReplayResponder>(std::move(log), settings);
    scanner.scanner().setResponder(replay_);
    return runAgainst(replayBox_, scanner, each);
  }

  Sandbox originalBox_;
  Sandbox replayBox_;
  std::shared_ptr<ReplayResponder> replay_;
};

class ReplayOfARun : public Replay, public ::testing::WithParamInterface<ReplayCase> {};

TEST_P(ReplayOfARun, EndsTheSameWayWithTheSameReportAndExchanges) {
  const ReplayCase& each = GetParam();
  const RunRecord first = original(each);
  ASSERT_EQ(first.run.status, each.status) << first.run.err << first.traffic;
  // The log file the run left is one the virtual scanner's --replay takes: it begins with the
  // run header and holds the run's writes.
  FieldLog fromFile;
  ASSERT_EQ(vscanner::readFieldLogFile(originalBox_.logFile("orblog0.txt"), fromFile), "");
  EXPECT_EQ(exchangesOf(first.traffic).size(), fromFile.writes.size());
  const RunRecord again = replayed(each, std::move(fromFile));
  EXPECT_EQ(again.run.status, first.run.status) << again.run.err << again.traffic;
  EXPECT_EQ(masked(again.run.err, replayBox_.root()), masked(first.run.err, originalBox_.root()));
  EXPECT_EQ(again.report, first.report);
  EXPECT_EQ(again.reportJson, first.reportJson);
  EXPECT_EQ(exchangesOf(again.traffic), exchangesOf(first.traffic));
  EXPECT_TRUE(replay_->replayDifferences().empty()) << vscanner::differenceText(replay_->replayDifferences()[0]);
  EXPECT_TRUE(replay_->finished());
}

// The scanner answers record `record` so, once.
DescriptionChange answering(int record, vscanner::RecordAnswer answer) {
  return [=](vscanner::ScannerDescription& described) {
    described.scanner->update.recordAnswers.push_back({record, answer, 1});
  };
}

// A USB-OEM scanner that offers the alternative transfer over its ServicePort, listed in the
// serial-device list and in the device tree as the port of the scanner's USB device.
void offerAlternative(vscanner::ScannerDescription& described) {
  described.config.servicePort = true;
  described.scanner->update.alternativeTransfer = true;
}

void listServicePort(Sandbox& box, ScannerUnderTest& scanner) {
  const std::string port = scanner.scanner().servicePortPath();
  std::filesystem::create_directories(box.root() + "/serial-by-id");
  std::filesystem::create_symlink(port, box.root() + "/serial-by-id/usb-Orbelan_ServicePort_7300-if02");
  test::addUsbSerialPort(box.root() + "/sys", "1-4", "21347B0419", test::sysfsTtyName(port));
}

const char kHandheld[] = "handheld-7300q-lt";
const char kFlatbed[] = "fixed-flatbed-90i";
const char kPortside[] = "serviceport-portside-55-sp";

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ReplayOfARun,
    ::testing::Values(
        ReplayCase{"QueryRs232", "RS232Scanner", kHandheld, "", 0, {}, {}},
        ReplayCase{"QueryUsbCom", "UsbComScanner", kHandheld, "", 0, {}, {}},
        ReplayCase{"QuerySingleCable", "SingleCable", kHandheld, "", 0, {}, {}},
        ReplayCase{"QuerySingleCableComWithAttached", "SingleCableCom", kFlatbed, "", 0, {}, {}},
        ReplayCase{"QueryServicePort", "ServicePort", kPortside, "", 0, {}, {}},
        ReplayCase{"QueryUsbOem", "HandheldUsb", kHandheld, "", 0, {}, {}},
        ReplayCase{"UpdateRs232", "RS232Scanner", kHandheld, "handheld-7300q-lt.S37", 3, {}, {}},
        ReplayCase{"UpdateWithNak", "RS232Scanner", kHandheld, "handheld-7300q-lt.S37", 3, {},
                   answering(5, vscanner::RecordAnswer::Nak)},
        ReplayCase{"UpdateWithCancel", "RS232Scanner", kHandheld, "handheld-7300q-lt.S37", 3, {},
                   answering(9, vscanner::RecordAnswer::Cancel)},
        ReplayCase{"FailedUpdate", "RS232Scanner", kHandheld, "handheld-7300q-lt.S37", 122, {},
                   answering(12, vscanner::RecordAnswer::Bell)},
        ReplayCase{"UpdateSingleCable", "SingleCableCom", kHandheld, "handheld-7300q-lt.S37", 3, {}, {}},
        ReplayCase{"ServicePortBulkUpdate", "ServicePort", kPortside, "serviceport-portside-55-sp.S37", 3, {}, {}},
        ReplayCase{"ServicePortLineByLineUpdate", "ServicePort", kPortside, "serviceport-portside-55-sp.S37", 3, {},
                   [](vscanner::ScannerDescription& described) { described.scanner->update.blockAnswer = 0x15; }},
        ReplayCase{"ServicePortQueryAfterSyn", "ServicePort", kPortside, "", 0, {},
                   [](vscanner::ScannerDescription& described) { described.scanner->synCount = 1; }},
        ReplayCase{"UsbOemUpdate", "HandheldUsb", kHandheld, "handheld-7300q-lt.DAT", 3, {}, {}},
        // The availability answer has 500 ms of the time scale.
        ReplayCase{"UsbOemAlternativeTransfer", "HandheldUsb", kHandheld, "handheld-7300q-lt-alternative.DAT", 3, {},
                   offerAlternative, listServicePort, 25}),
    [](const auto& info) { return std::string(info.param.name); });

// Changes `from` into `to` wherever an answer of the log holds it; an answer changed so is
// sent in one piece.
void changeAnswers(FieldLog& log, const Bytes& from, const Bytes& to) {
  for (vscanner::LoggedWrite& write : log.writes) {
    Bytes answer = write.answerBytes();
    const auto at = std::search(answer.begin(), answer.end(), from.begin(), from.end());
    if (at == answer.end()) continue;
    const auto place = answer.erase(at, at + static_cast<std::ptrdiff_t>(from.size()));
    answer.insert(place, to.begin(), to.end());
    write.answer = {vscanner::LoggedPiece{answer, {}, false}};
  }
}

const ReplayCase kQuery{"Query", "RS232Scanner", kHandheld, "", 0, {}, {}};
const ReplayCase kUpdate{"Update", "RS232Scanner", kHandheld, "handheld-7300q-lt.S37", 3, {}, {}};

TEST_F(Replay, AChangedAnswerByteInTheLogChangesTheReport) {
  const RunRecord first = original(kQuery);
  FieldLog log = fieldLogOf(first.traffic);
  changeAnswers(log, vscanner::bytesOfText("R4712"), vscanner::bytesOfText("R4719"));
  const RunRecord again = replayed(kQuery, log);
  EXPECT_EQ(again.run.status, 0) << again.run.err;
  EXPECT_TRUE(contains(first.report, "FirmwareRevision = 4712\n"));
  EXPECT_TRUE(contains(again.report, "FirmwareRevision = 4719\n")) << again.report;
  EXPECT_TRUE(replay_->replayDifferences().empty());
}

// The sample payload with another termination record: the last record the program sends
// differs from the log's.
class ReplayOfAnotherRecord : public Replay {
 protected:
  void SetUp() override {
    std::string content = readFile(samplePayload(kUpdate.payload));
    const std::size_t at = content.find(kRecordedEnd);
    ASSERT_NE(at, std::string::npos);
    content.replace(at, std::strlen(kRecordedEnd), kChangedEnd);
    changed_ = kUpdate;
    changedPayload_ = replayBox_.root() + "/changed.S37";
    test::writeFile(changedPayload_, content);
    changed_.options = {"-f", changedPayload_, "-v", "0"};
    changed_.payload = "";
    log_ = fieldLogOf(original(kUpdate).traffic);
  }

  // The difference reported first: at the termination record of the log.
  void expectReportedAtTheChangedRecord() const {
    const std::vector<vscanner::ReplayDifference> found = replay_->replayDifferences();
    ASSERT_FALSE(found.empty());
    EXPECT_TRUE(contains(found[0].logLine, "Wrote(15): 53 37 30 35")) << found[0].logLine;
    EXPECT_EQ(found[0].came, vscanner::bytesOfText(std::string(kChangedEnd) + "\r"));
    EXPECT_TRUE(contains(vscanner::differenceText(found[0]), "line " + std::to_string(found[0].lineNumber) + ": "));
  }

  static constexpr const char* kRecordedEnd = "S70500020011E7";
  static constexpr const char* kChangedEnd = "S70500020000F8";
  ReplayCase changed_;
  std::string changedPayload_;
  FieldLog log_;
};

TEST_F(ReplayOfAnotherRecord, LenientReplayGoesOnToTheEnd) {
  const RunRecord again = replayed(changed_, log_);
  EXPECT_EQ(again.run.status, 3) << again.run.err << again.traffic;
  expectReportedAtTheChangedRecord();
  EXPECT_TRUE(replay_->finished());
}

TEST_F(ReplayOfAnotherRecord, StrictReplayStopsAnsweringThere) {
  const RunRecord again = replayed(changed_, log_, ReplaySettings{true, 0.0});
  EXPECT_EQ(again.run.status, kCodeQueryAfterFailed) << again.run.err << again.traffic;
  expectReportedAtTheChangedRecord();
  EXPECT_EQ(replay_->replayDifferences().size(), 1u);
  EXPECT_FALSE(replay_->finished());
}

using Replacements = std::vector<std::pair<std::string, std::string>>;

// A report with the scrub's replacements made: in its texts, and in its raw data written in
// lower-case hexadecimal (blank-separated in the .PRF, joined in the .json).
std::string withReplacements(std::string text, const Replacements& replaced) {
  const auto spaced = [](const std::string& value) {
    std::string hex = vscanner::hexFromBytes(vscanner::bytesOfText(value));
    std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return std::tolower(c); });
    return hex;
  };
  const auto joined = [&](const std::string& value) { return std::regex_replace(spaced(value), std::regex(" "), ""); };
  for (const auto& [from, to] : replaced) {
    for (const auto& [before, after] : {std::pair{from, to}, std::pair{spaced(from), spaced(to)}, std::pair{joined(from), joined(to)}}) {
      for (std::size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + after.size())) {
        text.replace(at, before.size(), after);
      }
    }
  }
  return text;
}

TEST_F(Replay, AScrubbedLogReplaysLikeItsOriginal) {
  const RunRecord first = original(kUpdate);
  const vscanner::ScrubbedLog scrubbed = vscanner::scrubFieldLog(first.traffic, vscanner::ScrubSettings{});
  EXPECT_EQ(scrubbed.replaced, (Replacements{{"HQ7312345678", "HQ7300000001"}, {"21347B0419", "00000Z0002"}}));
  const RunRecord again = replayed(kUpdate, fieldLogOf(scrubbed.text));
  EXPECT_EQ(again.run.status, 3) << again.run.err;
  EXPECT_EQ(again.report, withReplacements(first.report, scrubbed.replaced));
  EXPECT_EQ(again.reportJson, withReplacements(first.reportJson, scrubbed.replaced));
  EXPECT_EQ(exchangesOf(again.traffic), exchangesOf(scrubbed.text));
  EXPECT_TRUE(replay_->replayDifferences().empty());
}

}  // namespace
}  // namespace zentup
