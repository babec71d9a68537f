// A run of zentup.exe under Wine replayed from its own traffic log: the log the Windows
// program writes (its banner, its COM port's dumps and names) plays the scanner's side, and the
// same command line ends the same way with the same report and the same exchanges.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>

#include "replay_exchanges.h"
#include "scanner_fixture.h"
#include "support/temp_folder.h"
#include "vscanner/replay_responder.h"
#include "wine_case.h"
#include "wine_scanner.h"

namespace zentup {
namespace {

using test::readFile;
using test::RunResult;
using test::WineCase;
using test::WineScanner;

struct RunRecord {
  RunResult run;
  std::string report;
  std::string reportJson;
  std::string traffic;
};

std::string withoutTimes(const std::string& text) {
  static const std::regex time(R"("time": "[^"]*")");
  return std::regex_replace(text, time, "\"time\": \"T\"");
}

class WindowsReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.setProperty("time_scale_percent", rapidjson::Value(10), "dev");
    box_.setProperty("ihs_timeout", rapidjson::Value(1000));
    box_.setProperty("LegacyErrorCodes", rapidjson::Value(false));
    const std::string payload =
        std::string(ZENTUP_SOURCE_DIR) + "/tools/virtual-scanner/payloads/handheld-7300q-lt.S37";
    test::writeFile(box_.folder() + "/update.S37", readFile(payload));
  }

  // One update of the case's scanner; the logs folder is emptied first, so that both runs
  // write the first member of the traffic-log ring.
  RunRecord update(WineScanner& scanner) {
    const std::filesystem::path logs = box_.logFile("");
    std::filesystem::remove_all(logs);
    std::filesystem::create_directories(logs);
    RunRecord record;
    record.run = box_.run(scanner.arguments({"-f", box_.windowsFolder() + "\\update.S37", "-v", "0", "-Xnowmi"}));
    record.report = readFile(box_.logFile("RS232Scanner.PRF"));
    record.reportJson = withoutTimes(readFile(box_.logFile("RS232Scanner.json")));
    record.traffic = readFile(box_.logFile("orblog0.txt"));
    return record;
  }

  static vscanner::ScannerDescription described() { return test::shippedScannerBackAtOnce("handheld-7300q-lt"); }

  WineCase box_;
};

TEST_F(WindowsReplay, UpdateReplayedFromTheWindowsLogEndsTheSameWay) {
  RunRecord first;
  {
    WineScanner scanner(box_, "RS232Scanner", described());
    first = update(scanner);
  }
  ASSERT_EQ(first.run.status, 3) << first.run.err << first.traffic;
  ASSERT_NE(first.traffic.find("Operating System: Windows"), std::string::npos) << "a log of the Windows program";

  vscanner::ScannerDescription silent = described();
  silent.scanner.reset();
  silent.rules.clear();
  WineScanner replaying(box_, "RS232Scanner", silent);
  const auto replay =
      std::make_shared<vscanner::ReplayResponder>(test::fieldLogOf(first.traffic), vscanner::ReplaySettings{false, 0.0});
  replaying.scanner().setResponder(replay);
  const RunRecord again = update(replaying);
  EXPECT_EQ(again.run.status, 3) << again.run.err << again.traffic;
  EXPECT_EQ(again.report, first.report);
  EXPECT_EQ(again.reportJson, first.reportJson);
  EXPECT_EQ(test::exchangesOf(again.traffic), test::exchangesOf(first.traffic));
  EXPECT_TRUE(replay->replayDifferences().empty()) << vscanner::differenceText(replay->replayDifferences()[0]);
  EXPECT_TRUE(replay->finished());
}

}  // namespace
}  // namespace zentup
