// A recorded run played back: the program runs against the rule-based virtual scanner, its
// traffic log is replayed by the virtual scanner at once (speed 0), and the program run again
// with the same command line must end the same way, write the same report and have the same
// conversation, exchange by exchange.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>

#include "scanner_fixture.h"
#include "support/contains.h"
#include "vscanner/field_log.h"
#include "vscanner/hex_text.h"
#include "vscanner/replay_responder.h"

namespace zentup {
namespace {

using test::contains;
using test::readFile;
using test::RunResult;
using test::Sandbox;
using test::ScannerUnderTest;
using test::shippedScanner;
using vscanner::FieldLog;
using vscanner::ReplayResponder;
using vscanner::ReplaySettings;

std::string samplePayload(const std::string& name) {
  return name.empty() ? "" : std::string(ZENTUP_SOURCE_DIR) + "/tools/virtual-scanner/payloads/" + name;
}

using DescriptionChange = std::function<void(vscanner::ScannerDescription&)>;

struct ReplayCase {
  const char* name;
  const char* profile;
  const char* scanner;
  const char* payload;  // empty: a query
  std::vector<std::string> options;
  DescriptionChange change;
};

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

// The exchanges of a traffic log, one text each: the bytes written and the bytes answered
// before the next write (the pieces joined: they merge when the answers come at once).
std::vector<std::string> exchanges(const std::string& traffic) {
  FieldLog log;
  EXPECT_EQ(vscanner::parseFieldLog(traffic, log), "");
  std::vector<std::string> all;
  for (const vscanner::LoggedWrite& write : log.writes) {
    all.push_back("wrote " + vscanner::hexFromBytes(write.knownBytes()) + " / answered " +
                  vscanner::hexFromBytes(write.answerBytes()));
  }
  return all;
}

class Replay : public ::testing::Test {
 protected:
  static void prepare(Sandbox& box) {
    box.setProperty("time_scale_percent", rapidjson::Value(2), "dev");
    box.setProperty("ihs_timeout", rapidjson::Value(1000));
    box.setProperty("LegacyErrorCodes", rapidjson::Value(false));
  }

  static std::vector<std::string> options(const ReplayCase& each) {
    std::vector<std::string> more = each.options;
    if (*each.payload != '\0') more.insert(more.begin(), {"-f", samplePayload(each.payload), "-v", "0"});
    return more;
  }

  static RunRecord runAgainst(Sandbox& box, ScannerUnderTest& scanner, const ReplayCase& each) {
    RunRecord record;
    record.run = box.run(scanner.arguments(options(each)));
    const std::string profile = each.profile;
    record.report = masked(readFile(box.logFile(profile + ".PRF")), box.root());
    record.reportJson = masked(readFile(box.logFile(profile + ".json")), box.root());
    record.traffic = readFile(box.logFile("orblog0.txt"));
    return record;
  }

  static vscanner::ScannerDescription description(const ReplayCase& each) {
    vscanner::ScannerDescription described = shippedScanner(each.scanner);
    described.scanner->update.restartDelay = std::chrono::milliseconds(0);
    if (each.change) each.change(described);
    return described;
  }

  // The run of `each` against the described scanner.
  RunRecord original(const ReplayCase& each) {
    prepare(originalBox_);
    ScannerUnderTest scanner(originalBox_, each.profile, description(each));
    return runAgainst(originalBox_, scanner, each);
  }

  // The run of `each` against the replay of `log`, whose responder stays for the checks.
  RunRecord replayed(const ReplayCase& each, FieldLog log, ReplaySettings settings = {false, 0.0}) {
    prepare(replayBox_);
    vscanner::ScannerDescription silent = description(each);
    silent.scanner.reset();
    silent.rules.clear();
    ScannerUnderTest scanner(replayBox_, each.profile, silent);
    replay_ = std::make_shared<ReplayResponder>(std::move(log), settings);
    scanner.scanner().setResponder(replay_);
    return runAgainst(replayBox_, scanner, each);
  }

  static FieldLog fieldLog(const std::string& traffic) {
    FieldLog log;
    EXPECT_EQ(vscanner::parseFieldLog(traffic, log), "");
    return log;
  }

  Sandbox originalBox_;
  Sandbox replayBox_;
  std::shared_ptr<ReplayResponder> replay_;
};

class ReplayOfARun : public Replay, public ::testing::WithParamInterface<ReplayCase> {};

TEST_P(ReplayOfARun, EndsTheSameWayWithTheSameReportAndExchanges) {
  const ReplayCase& each = GetParam();
  const RunRecord first = original(each);
  const RunRecord again = replayed(each, fieldLog(first.traffic));
  EXPECT_EQ(again.run.status, first.run.status) << again.run.err << again.traffic;
  EXPECT_EQ(again.run.err, first.run.err);
  EXPECT_EQ(again.report, first.report);
  EXPECT_EQ(again.reportJson, first.reportJson);
  EXPECT_EQ(exchanges(again.traffic), exchanges(first.traffic));
  EXPECT_TRUE(replay_->replayDifferences().empty()) << vscanner::differenceText(replay_->replayDifferences()[0]);
  EXPECT_TRUE(replay_->finished());
}

// The scanner answers record `record` so, once.
DescriptionChange answering(int record, vscanner::RecordAnswer answer) {
  return [=](vscanner::ScannerDescription& described) {
    described.scanner->update.recordAnswers.push_back({record, answer, 1});
  };
}

const char kHandheld[] = "handheld-7300q-lt";
const char kFlatbed[] = "fixed-flatbed-90i";
const char kPortside[] = "serviceport-portside-55-sp";

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ReplayOfARun,
    ::testing::Values(
        ReplayCase{"QueryRs232", "RS232Scanner", kHandheld, "", {}, {}},
        ReplayCase{"QueryUsbCom", "UsbComScanner", kHandheld, "", {}, {}},
        ReplayCase{"QuerySingleCable", "SingleCable", kHandheld, "", {}, {}},
        ReplayCase{"QuerySingleCableComWithAttached", "SingleCableCom", kFlatbed, "", {}, {}},
        ReplayCase{"QueryServicePort", "ServicePort", kPortside, "", {}, {}},
        ReplayCase{"QueryUsbOem", "HandheldUsb", kHandheld, "", {}, {}},
        ReplayCase{"UpdateRs232", "RS232Scanner", kHandheld, "handheld-7300q-lt.S37", {}, {}},
        ReplayCase{"UpdateWithNak", "RS232Scanner", kHandheld, "handheld-7300q-lt.S37", {},
                   answering(5, vscanner::RecordAnswer::Nak)},
        ReplayCase{"UpdateWithCancel", "RS232Scanner", kHandheld, "handheld-7300q-lt.S37", {},
                   answering(9, vscanner::RecordAnswer::Cancel)},
        ReplayCase{"FailedUpdate", "RS232Scanner", kHandheld, "handheld-7300q-lt.S37", {},
                   answering(12, vscanner::RecordAnswer::Bell)},
        ReplayCase{"UpdateSingleCable", "SingleCable", kFlatbed, "fixed-flatbed-90i.S37", {"-BCC"},
                   [](vscanner::ScannerDescription& described) { described.config.serial.blockCheck = true; }},
        ReplayCase{"ServicePortBulkUpdate", "ServicePort", kPortside, "serviceport-portside-55-sp.S37", {}, {}},
        ReplayCase{"UsbOemUpdate", "HandheldUsb", kHandheld, "handheld-7300q-lt.DAT", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zentup
