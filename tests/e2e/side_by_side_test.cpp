// Runs side by side: four firmware updates of four virtual scanners started at once in one
// sandbox, as an install script updating the scanners of one machine starts them. They share
// the summary log and the ring of traffic logs.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/append_file.h"
#include "scanner_fixture.h"
#include "support/version_line.h"

namespace zentup {
namespace {

using test::readFile;
using test::RunResult;
using test::Sandbox;
using test::ScannerUnderTest;

constexpr int kRuns = 4;
const std::string kByteOrderMark = "\xEF\xBB\xBF";
const std::string kClosingLine = "Exiting with code 3:  (Success)";

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A summary log's lines, counted, without what differs from run to run: the sandbox's folder,
// the port, the traffic log's number and the time of a time-stamped line.
std::map<std::string, int> lineShapes(const std::string& summary, const std::string& sandbox) {
  static const std::regex port("/dev/pts/[0-9]+");
  static const std::regex ringMember("orblog[0-9]+\\.txt");
  static const std::regex time("^[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} ");
  std::map<std::string, int> shapes;
  for (std::string line : test::linesOf(summary.substr(summary.rfind(kByteOrderMark, 0) == 0 ? 3 : 0))) {
    for (std::size_t at = line.find(sandbox); at != std::string::npos; at = line.find(sandbox)) {
      line.replace(at, sandbox.size(), "SANDBOX");
    }
    line = std::regex_replace(line, port, "PORT");
    line = std::regex_replace(line, ringMember, "orblogN.txt");
    line = std::regex_replace(line, time, "TIME ");
    ++shapes[line];
  }
  return shapes;
}

// The traffic log a run named on standard output ("traffic log: PATH").
std::string trafficLogOf(const RunResult& run) {
  const std::string mark = "traffic log: ";
  const std::size_t at = run.out.find(mark);
  if (at == std::string::npos) return {};
  const std::size_t start = at + mark.size();
  return run.out.substr(start, run.out.find('\n', start) - start);
}

class SideBySide : public ::testing::Test {
 protected:
  void SetUp() override {
    prepare(box_);
    for (int i = 0; i < kRuns; ++i) {
      scanners_.push_back(std::make_unique<ScannerUnderTest>(box_, "RS232Scanner", quickScanner()));
    }
  }

  static void prepare(Sandbox& box) {
    box.setProperty("time_scale_percent", rapidjson::Value(2), "dev");
    box.setProperty("ihs_timeout", rapidjson::Value(1000));
    box.setProperty("LegacyErrorCodes", rapidjson::Value(false));
  }

  // A handheld that is back as soon as it has taken the reset.
  static vscanner::ScannerDescription quickScanner() {
    vscanner::ScannerDescription description = test::shippedScanner("handheld-7300q-lt");
    description.scanner->update.restartDelay = std::chrono::milliseconds(0);
    return description;
  }

  // The command line's "-c PORT " of the scanner, found in every log line that names it.
  std::string portOf(int i) const { return "-c " + scanners_[i]->arguments()[3] + " "; }

  static std::string payload() {
    return std::string(ZENTUP_SOURCE_DIR) + "/tools/virtual-scanner/payloads/handheld-7300q-lt.S37";
  }

  // The summary log of the same update, run alone in a sandbox of its own.
  std::map<std::string, int> summaryOfARunAlone() {
    Sandbox alone;
    prepare(alone);
    ScannerUnderTest scanner(alone, "RS232Scanner", quickScanner());
    const RunResult run = alone.run(scanner.arguments({"-f", payload(), "-v", "0"}));
    EXPECT_EQ(run.status, 3) << run.err;
    return lineShapes(readFile(alone.summaryLog()), alone.root());
  }

  std::vector<RunResult> updateAllAtOnce() {
    std::vector<RunResult> runs(kRuns);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i) {
      threads.emplace_back([&, i] { runs[i] = box_.run(scanners_[i]->arguments({"-f", payload(), "-v", "0"})); });
    }
    for (std::thread& thread : threads) thread.join();
    return runs;
  }

  Sandbox box_;
  std::vector<std::unique_ptr<ScannerUnderTest>> scanners_;
};

TEST_F(SideBySide, FourUpdatesAtOnceKeepTheirLogsWholeAndApart) {
  const std::vector<RunResult> runs = updateAllAtOnce();
  const std::string summary = readFile(box_.summaryLog());

  std::set<std::string> trafficLogs;
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(runs[i].status, 3) << runs[i].err;
    const std::string path = trafficLogOf(runs[i]);
    ASSERT_FALSE(path.empty()) << runs[i].out;
    trafficLogs.insert(path);
    const std::string traffic = readFile(path);
    EXPECT_EQ(traffic.rfind(kByteOrderMark + "\nzentup version ", 0), 0u) << path;
    EXPECT_EQ(occurrences(traffic, "zentup version "), 1u) << path;
    EXPECT_EQ(occurrences(traffic, portOf(i)), 1u) << path;
    for (int other = 0; other < kRuns; ++other) {
      if (other != i) {
        EXPECT_EQ(occurrences(traffic, portOf(other)), 0u) << path << " holds run " << other;
      }
    }
    EXPECT_EQ(occurrences(summary, "\nTraffic Log: " + path + "\n"), 1u) << path;
    EXPECT_EQ(occurrences(summary, portOf(i)), 1u);
  }
  EXPECT_EQ(trafficLogs.size(), static_cast<std::size_t>(kRuns));

  // Whole lines only: one byte-order mark, at the start, and the lines of four runs: each
  // line of a run alone, four times (the run's own port, paths and times aside).
  ASSERT_EQ(summary.rfind(kByteOrderMark, 0), 0u);
  EXPECT_EQ(occurrences(summary, kByteOrderMark), 1u);
  EXPECT_EQ(occurrences(summary, "\n" + kClosingLine + "\n"), static_cast<std::size_t>(kRuns)) << summary;
  std::map<std::string, int> expected;
  for (const auto& [shape, count] : summaryOfARunAlone()) expected[shape] = kRuns * count;
  EXPECT_EQ(lineShapes(summary, box_.root()), expected) << summary;
}

// A run beside a live one (played by this test, which holds the live run's files open) leaves
// the live run's files alone: the summary log past its cap is appended to, not deleted, and
// the ring member after the one the run takes stays. Once no one holds it, the cap applies.
TEST(SideBySideWithALiveRun, LiveRunsLogsAreNeitherCappedNorDeleted) {
  Sandbox box;
  box.setProperty("SummaryMaxSize", rapidjson::Value(10));
  const std::string header = kByteOrderMark + "\n" + test::versionLine() + "\nOperating System: X\n";
  const std::string longSummary = header + std::string(12000, 'x') + "\n";
  test::writeFile(box.summaryLog(), longSummary);
  test::writeFile(box.logFile("orblog0.txt"), header + "finished run\n");
  test::writeFile(box.logFile("orblog2.txt"), header + "live run\n");
  platform::AppendFile liveSummary;
  platform::AppendFile liveTraffic;
  ASSERT_EQ(liveSummary.open(box.summaryLog(), ""), platform::AppendOpen::Opened);
  ASSERT_EQ(liveTraffic.open(box.logFile("orblog2.txt"), ""), platform::AppendOpen::Opened);

  const RunResult run = box.run({"-a", "NoSuchProfile"});
  EXPECT_EQ(run.err, "Exiting with code 1 (Error: Unknown device profile.)\n");
  std::string summary = readFile(box.summaryLog());
  EXPECT_EQ(summary.rfind(longSummary, 0), 0u) << "the live run's summary log is kept";
  EXPECT_TRUE(summary.ends_with("Exiting with code 1 (Error: Unknown device profile.)\n")) << summary;
  EXPECT_EQ(readFile(box.logFile("orblog2.txt")), header + "live run\n");
  EXPECT_EQ(readFile(box.logFile("orblog1.txt")).rfind(kByteOrderMark + "\nzentup version ", 0), 0u);

  liveSummary.close();
  liveTraffic.close();
  box.run({"-a", "NoSuchProfile"});
  summary = readFile(box.summaryLog());
  EXPECT_EQ(summary.rfind(kByteOrderMark + "\nzentup version ", 0), 0u) << "capped and started anew";
  EXPECT_EQ(summary.find("xxx"), std::string::npos);
}

}  // namespace
}  // namespace zentup
