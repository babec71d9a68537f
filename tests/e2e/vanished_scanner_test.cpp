// A scanner that goes away in the middle of an update, as an unplugged one does: its port
// hangs up (a pseudo-terminal whose other side closed), or its HID interfaces fail every call.
// The run ends at once on the hang-up, with the failure a lost answer has always ended it with,
// and not after the answer's time-out: every run here waits far longer for an answer than the
// sandbox lets a run last.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "scanner_fixture.h"
#include "support/contains.h"
#include "support/history_check.h"

namespace zentup {
namespace {

using test::samplePayload;
using test::contains;
using test::readFile;
using test::RunResult;
using test::Sandbox;
using test::ScannerUnderTest;
using test::shippedScanner;
using vscanner::RecordAnswer;

constexpr const char* kGoneLine =
    "\nDeviceStream::BytesRead: the device is gone (hang-up); nothing more can be read.\n";

// The payload's lines, without their line ends.
std::vector<std::string> payloadLines(const std::string& payload) {
  std::ifstream file(payload, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The handheld, back at once after a reset, that vanishes when it takes record `record`.
vscanner::ScannerDescription scannerVanishingAt(int record) {
  vscanner::ScannerDescription description = shippedScanner("handheld-7300q-lt");
  description.scanner->update.restartDelay = std::chrono::milliseconds(0);
  description.scanner->update.recordAnswers.push_back({record, RecordAnswer::Vanish, 1});
  return description;
}

// The link the scanner takes its records on: its pseudo-terminal, or its HID flash interface.
std::string recordLink(ScannerUnderTest& scanner) {
  if (scanner.scanner().config().kind != vscanner::LinkKind::UsbOem) return scanner.scanner().devicePath();
  for (const vscanner::HidInterface& hid : scanner.scanner().config().hidInterfaces) {
    if (hid.usage == vscanner::kFlashUsage) return hid.path;
  }
  return scanner.scanner().devicePath();
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct LinkCase {
  const char* name;
  const char* profile;
  const char* payload;
};

void PrintTo(const LinkCase& link, std::ostream* out) { *out << link.name; }

class VanishedScanner : public ::testing::TestWithParam<LinkCase> {
 protected:
  void SetUp() override {
    // An answer is waited for 48 minutes ("HDLTimeout" of 10 hours at 8 %), the final record's
    // on a virtual port seven times as long; the sandbox ends a run after 5 minutes.
    box_.setProperty("time_scale_percent", rapidjson::Value(8), "dev");
    box_.setProperty("HDLTimeout", rapidjson::Value(36000000));
    box_.setProperty("ihs_timeout", rapidjson::Value(1000));
    box_.setProperty("LegacyErrorCodes", rapidjson::Value(false));
  }

  RunResult update(ScannerUnderTest& scanner) {
    return box_.run(scanner.arguments({"-f", samplePayload(GetParam().payload), "-v", "0"}));
  }
  // The record the scanner took last is the one it vanished at, and nothing came after it.
  void expectLastRecordTaken(ScannerUnderTest& scanner, const std::string& record) {
    const vscanner::Recording recording = scanner.scanner().recording();
    const vscanner::LinkRecording* link = recording.link(recordLink(scanner));
    ASSERT_NE(link, nullptr);
    ASSERT_FALSE(link->requests.empty());
    // A .DAT record carries its S-record after a 4-byte header.
    EXPECT_TRUE(contains(link->requests.back().bytes, bytesOf(record.substr(record.find('S')))));
  }
  // The closing line on standard error and in the summary log, and the run's history record.
  void expectRunEnded(const RunResult& run, int code, const std::string& closingLine) {
    EXPECT_EQ(run.status, code) << run.err << traffic();
    EXPECT_EQ(run.err, closingLine + "\n");
    EXPECT_TRUE(contains(readFile(box_.summaryLog()), closingLine + "\n"));
    const std::string history = readFile(box_.logFile("history.jsonl"));
    const std::string codes = "\"code\":" + std::to_string(code) + ",\"status\":" + std::to_string(code) + ",";
    EXPECT_TRUE(contains(history, codes)) << history;
    test::expectHistoryMatchesTheSchema(box_.logFile("history.jsonl"));
  }
  std::string traffic() const { return readFile(box_.logFile("orblog0.txt")); }

  Sandbox box_;
};

// Record 150 is taken and the scanner goes: the wait for its answer ends on the hang-up, the
// record is sent again as after a lost answer, and that write fails.
class VanishedDuringTheRecords : public VanishedScanner {};

TEST_P(VanishedDuringTheRecords, EndsWithTheFailedWrite) {
  ScannerUnderTest scanner(box_, GetParam().profile, scannerVanishingAt(150));
  const RunResult run = update(scanner);

  expectRunEnded(run, 124, "Exiting with code 124 (Error: Unable to write data to device.)");
  const std::string log = traffic();
  EXPECT_TRUE(contains(log, kGoneLine)) << log;
  EXPECT_TRUE(contains(log, "Unable to read response from device.\n"));
  EXPECT_FALSE(contains(log, "Retry #2"));
  EXPECT_FALSE(contains(log, "Finished downloading all records."));
  const std::vector<std::string> lines = payloadLines(samplePayload(GetParam().payload));
  expectLastRecordTaken(scanner, lines.at(149));
}

INSTANTIATE_TEST_SUITE_P(Links, VanishedDuringTheRecords,
                         ::testing::Values(LinkCase{"Rs232", "RS232Scanner", "handheld-7300q-lt.S37"},
                                           LinkCase{"UsbCom", "UsbComScanner", "handheld-7300q-lt.S37"},
                                           LinkCase{"SingleCableCom", "SingleCableCom", "handheld-7300q-lt.S37"},
                                           LinkCase{"UsbOem", "HandheldUsb", "handheld-7300q-lt.DAT"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An opening of a pseudo-terminal that keeps its number taken after the scanner vanished: the
// kernel gives a number out again only when the last opening of its port is closed, and its
// serial-device entry would then lead the run after the restart to another test's port. The
// vanished port's node is gone all the same, as an unplugged device's.
class HeldNumber {
 public:
  explicit HeldNumber(const std::string& port) : fd_(::open(port.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  ~HeldNumber() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldNumber(const HeldNumber&) = delete;
  HeldNumber& operator=(const HeldNumber&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The final record is taken and the scanner goes, as one that restarts before it answers: the
// record counts as delivered, as after its time-out, the reset cannot be sent, and after the
// restart wait its port does not open.
class VanishedAtTheFinalRecord : public VanishedScanner {};

TEST_P(VanishedAtTheFinalRecord, CountsAsDeliveredAndThePortDoesNotOpenAfterTheRestart) {
  const std::vector<std::string> lines = payloadLines(samplePayload(GetParam().payload));
  const int last = static_cast<int>(lines.size());
  ScannerUnderTest scanner(box_, GetParam().profile, scannerVanishingAt(last));
  const HeldNumber number(scanner.scanner().devicePath());
  ASSERT_TRUE(number.held());
  const RunResult run = update(scanner);

  const std::string closing = "Exiting with code 105 (Error: Failed to open endpoint. See the summary log " +
                              box_.summaryLog() + " for details.)";
  expectRunEnded(run, 105, closing);
  const std::string log = traffic();
  EXPECT_TRUE(contains(log, closing + "\n")) << "the traffic log's closing line";
  EXPECT_TRUE(contains(log, kGoneLine)) << log;
  // A virtual port's final record is waited for seven times as long: five and a half hours here.
  EXPECT_EQ(contains(log, "Increasing timeout for final record"), std::string(GetParam().profile) == "UsbComScanner");
  EXPECT_TRUE(contains(log, "Informational only: No usable answer to final record " + std::to_string(last) +
                                " (retries: 0); it counts as delivered.\n"));
  EXPECT_TRUE(contains(readFile(box_.summaryLog()), "Finished downloading all records.\n"));
  EXPECT_TRUE(contains(log, "Failed to send Serial hard reset command.\n"));
  expectLastRecordTaken(scanner, lines.back());
}

// Only a port found again by its serial-device entry, as a USB virtual port is.
INSTANTIATE_TEST_SUITE_P(Links, VanishedAtTheFinalRecord,
                         ::testing::Values(LinkCase{"UsbCom", "UsbComScanner", "handheld-7300q-lt.S37"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zentup
