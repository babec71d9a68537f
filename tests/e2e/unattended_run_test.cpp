// Runs nobody watches: a cancel (SIGINT, SIGTERM) never leaves the scanner in download mode,
// whatever the transfer was doing, and two runs never talk to one scanner at once. The runs
// are started in the background; the scanner holds an answer back, so that the signal comes
// while a known record or block is in flight.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "scanner_fixture.h"
#include "support/contains.h"
#include "support/fake_sysfs.h"
#include "support/history_check.h"

namespace zentup {
namespace {

using namespace std::chrono_literals;
using test::samplePayload;
using test::contains;
using test::readFile;
using test::RunResult;
using test::Sandbox;
using test::ScannerUnderTest;
using test::shippedScanner;
using test::StartedRunEnd;
using vscanner::RecordAnswer;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Line `number` (1 for the first) of a payload, without its line end.
std::string payloadLine(const std::string& payload, int number) {
  std::ifstream file(payload, std::ios::binary);
  std::string line;
  for (int i = 0; i < number && std::getline(file, line);) ++i;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

int payloadLineCount(const std::string& payload) {
  std::ifstream file(payload, std::ios::binary);
  int count = 0;
  for (std::string line; std::getline(file, line);) ++count;
  return count;
}

vscanner::ScannerDescription quickScanner(const std::string& name) {
  vscanner::ScannerDescription description = shippedScanner(name);
  description.scanner->update.restartDelay = 0ms;
  return description;
}

vscanner::ScannerDescription scannerHoldingRecord(const std::string& name, int record) {
  vscanner::ScannerDescription description = quickScanner(name);
  description.scanner->update.recordAnswers.push_back({record, RecordAnswer::Silent, 1});
  return description;
}

// What the scanner received on one link, request by request.
std::vector<Bytes> requestsOn(const vscanner::Recording& recording, const std::string& link) {
  std::vector<Bytes> requests;
  if (const vscanner::LinkRecording* seen = recording.link(link)) {
    for (const vscanner::RecordedRequest& request : seen->requests) requests.push_back(request.bytes);
  }
  return requests;
}

std::string hexOf(const std::vector<Bytes>& requests, std::size_t from) {
  std::string text;
  static const char digits[] = "0123456789ABCDEF";
  for (std::size_t i = from; i < requests.size(); ++i) {
    text += "\n";
    for (const std::uint8_t byte : requests[i]) {
      text += digits[byte >> 4];
      text += digits[byte & 15];
      text += ' ';
    }
  }
  return text;
}

// The HID interface of the virtual scanner that takes the updates.
std::string flashInterface(ScannerUnderTest& scanner) {
  for (const auto& hid : scanner.scanner().config().hidInterfaces) {
    if (hid.usage == 0xA000) return hid.path;
  }
  return {};
}

const Bytes kSerialReset = {0x52};
const Bytes kUsbOemReset = {0x00, 0x00, 0x00, 0x40};
const Bytes kServicePortReset = {0x81, 0x00, 0x00, 0x00, 0x03, 0x00, 0x1A, 0x62};
const Bytes kStatusQuery = {0x06, 0x10, 0x02};

class UnattendedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // An answer held back is waited for 2 s (the floored "HDLTimeout" scaled to 8 %).
    box_.setProperty("time_scale_percent", rapidjson::Value(8), "dev");
    box_.setProperty("ihs_timeout", rapidjson::Value(1000));
    box_.setProperty("LegacyErrorCodes", rapidjson::Value(false));
  }
  std::vector<std::string> updateArguments(ScannerUnderTest& scanner, const std::string& payload,
                                           std::vector<std::string> more = {}) {
    more.insert(more.begin(), {"-f", payload, "-v", "0"});
    return scanner.arguments(more);
  }
  // Waits until a request on the link holds the bytes; the scanner is then holding back its answer.
  static void waitForRequestHolding(ScannerUnderTest& scanner, const std::string& link, const Bytes& part) {
    const bool seen = scanner.scanner().waitUntil(
        [&](const vscanner::Recording& recording) {
          for (const Bytes& request : requestsOn(recording, link)) {
            if (contains(request, part)) return true;
          }
          return false;
        },
        60s);
    ASSERT_TRUE(seen) << "the scanner never saw the request it holds";
  }
  std::string traffic() const { return readFile(box_.logFile("orblog0.txt")); }
  std::string summary() const { return readFile(box_.summaryLog()); }

  Sandbox box_;
};

// ---- The cancel: what each transfer sends after the signal ----

struct CancelCase {
  const char* name;
  const char* profile;
  const char* scanner;
  const char* payload;
  std::vector<std::string> options;
  int signal;
  Bytes reset;  // the one request the scanner gets after the signal
};

class CancelDuringRecords : public UnattendedRun, public ::testing::WithParamInterface<CancelCase> {};

// The scanner holds back its answer to record 150: the record in flight gets its time-out, no
// record follows, the device is reset, and the run ends as cancelled. The scanner is then
// updated by the next run as usual.
TEST_P(CancelDuringRecords, StopsAfterTheRecordInFlightAndResetsTheDevice) {
  const CancelCase& cancel = GetParam();
  ScannerUnderTest scanner(box_, cancel.profile, scannerHoldingRecord(cancel.scanner, 150));
  const std::string payload = samplePayload(cancel.payload);
  const std::string link = std::string(cancel.profile) == "HandheldUsb" ? flashInterface(scanner)
                                                                       : scanner.scanner().devicePath();
  test::StartedRun run = box_.start(updateArguments(scanner, payload, cancel.options));
  // A .DAT record carries its S-record after a 4-byte header.
  const std::string line = payloadLine(payload, 150);
  waitForRequestHolding(scanner, link, bytesOf(line.substr(line.find('S'))));
  const std::size_t before = requestsOn(scanner.scanner().recording(), link).size();
  run.signal(cancel.signal);
  const StartedRunEnd end = run.wait();

  EXPECT_EQ(end.status, 135) << end.err << traffic();
  EXPECT_EQ(end.err,
            "Exiting with code 135 (Error: Cancelled; the transfer was stopped and the device was reset.)\n");
  const std::vector<Bytes> requests = requestsOn(scanner.scanner().recording(), link);
  ASSERT_EQ(requests.size(), before + 1) << "one request after the signal: the reset" << hexOf(requests, before);
  EXPECT_TRUE(contains(requests.back(), cancel.reset));
  EXPECT_TRUE(contains(traffic(), "Cancelled: no more records are sent (stopped before record 150 of"));
  EXPECT_TRUE(contains(traffic(), "Cancel requested (SIG" + std::string(sigabbrev_np(cancel.signal)) + ")"));
  EXPECT_TRUE(contains(summary(), "Exiting with code 135 (Error: Cancelled; the transfer was stopped"));

  const RunResult next = box_.run(updateArguments(scanner, payload, cancel.options));
  EXPECT_EQ(next.status, 3) << next.err;
  const std::string history = readFile(box_.logFile("history.jsonl"));
  EXPECT_TRUE(contains(history.substr(0, history.find('\n')), "\"code\":135,\"status\":135,")) << history;
  test::expectHistoryMatchesTheSchema(box_.logFile("history.jsonl"));
}

INSTANTIATE_TEST_SUITE_P(
    Links, CancelDuringRecords,
    ::testing::Values(
        CancelCase{"Rs232", "RS232Scanner", "handheld-7300q-lt", "handheld-7300q-lt.S37", {}, SIGINT, kSerialReset},
        CancelCase{"Rs232Terminated", "RS232Scanner", "handheld-7300q-lt", "handheld-7300q-lt.S37", {}, SIGTERM,
                   kSerialReset},
        CancelCase{"SingleCable", "SingleCable", "handheld-7300q-lt", "handheld-7300q-lt.S37", {}, SIGINT,
                   {0x02, '3', '2', '1', 0x0D}},
        CancelCase{"UsbOem", "HandheldUsb", "handheld-7300q-lt", "handheld-7300q-lt.DAT", {}, SIGHUP,
                   kUsbOemReset}),
    [](const auto& info) { return std::string(info.param.name); });

// A block of the ServicePort transfers whose acknowledgement comes late: block `index` (0 for
// the first) of blocks of `blockSize` bytes of the payload file.
vscanner::Rule lateBlockAnswer(const std::string& payload, std::size_t blockSize, std::size_t index) {
  const std::string content = readFile(payload);
  const std::size_t size = std::min(blockSize, content.size() - index * blockSize);
  const std::uint32_t length = static_cast<std::uint32_t>(3 + size + 1);
  vscanner::Rule rule;
  rule.request = {0x81, static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                  static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0x06, 0x10, 0x01};
  const std::string start = content.substr(index * blockSize, 16);
  rule.request.insert(rule.request.end(), start.begin(), start.end());
  rule.prefix = true;
  rule.times = 1;
  rule.answer = {vscanner::AnswerChunk{{0x06}, 1500ms}};
  return rule;
}

class CancelOverTheServicePort : public UnattendedRun {
 protected:
  // Blocks of 991 bytes, so that the payloads take many.
  void SetUp() override {
    UnattendedRun::SetUp();
    auto description = quickScanner("serviceport-portside-55-sp");
    description.scanner->servicePortBufferSize = 1000;
    description.scanner->update.statusReplies.assign(40, "PROGRESS");
    description.scanner->update.statusReplies.push_back("SUCCESS\n");
    scanner_ = std::make_unique<ScannerUnderTest>(box_, "ServicePort", description);
  }
  std::string link() { return scanner_->scanner().devicePath(); }
  StartedRunEnd cancelWhileBlockIsInFlight(const std::string& payload, std::size_t& before) {
    scanner_->scanner().addRule(lateBlockAnswer(payload, 991, 4));
    test::StartedRun run = box_.start(updateArguments(*scanner_, payload));
    waitForRequestHolding(*scanner_, link(), bytesOf(readFile(payload).substr(4 * 991, 16)));
    before = requestsOn(scanner_->scanner().recording(), link()).size();
    run.signal(SIGINT);
    return run.wait();
  }

  std::unique_ptr<ScannerUnderTest> scanner_;
};

TEST_F(CancelOverTheServicePort, BulkTransferStopsAfterTheBlockInFlight) {
  const std::string payload = samplePayload("serviceport-portside-55-sp.S37");
  std::size_t before = 0;
  const StartedRunEnd end = cancelWhileBlockIsInFlight(payload, before);
  EXPECT_EQ(end.status, 135) << end.err << traffic();
  EXPECT_TRUE(contains(end.err, "Cancelled; the transfer was stopped and the device was reset."));
  const std::vector<Bytes> requests = requestsOn(scanner_->scanner().recording(), link());
  ASSERT_EQ(requests.size(), before + 1) << "one request after the signal: the reset";
  EXPECT_EQ(requests.back(), kServicePortReset);
  EXPECT_EQ(box_.run(updateArguments(*scanner_, payload)).status, 3);
}

TEST_F(CancelOverTheServicePort, PackageTransferStopsAfterTheBlockInFlight) {
  const std::string payload = samplePayload("serviceport-portside-55-sp.SWU");
  std::size_t before = 0;
  const StartedRunEnd end = cancelWhileBlockIsInFlight(payload, before);
  EXPECT_EQ(end.status, 135) << end.err << traffic();
  const std::vector<Bytes> requests = requestsOn(scanner_->scanner().recording(), link());
  ASSERT_EQ(requests.size(), before + 1) << "one request after the signal: the reset";
  EXPECT_EQ(requests.back(), kServicePortReset);
  EXPECT_EQ(box_.run(updateArguments(*scanner_, payload)).status, 3);
}

// After the install command the scanner installs on its own: a cancel while it reports its
// progress asks no more and sends no reset.
TEST_F(CancelOverTheServicePort, PackageBeingInstalledIsLeftToInstall) {
  const std::string payload = samplePayload("serviceport-portside-55-sp.SWU");
  test::StartedRun run = box_.start(updateArguments(*scanner_, payload));
  const bool polled = scanner_->scanner().waitUntil(
      [&](const vscanner::Recording& recording) {
        const auto requests = requestsOn(recording, link());
        return std::count_if(requests.begin(), requests.end(),
                             [](const Bytes& request) { return contains(request, kStatusQuery); }) >= 3;
      },
      60s);
  ASSERT_TRUE(polled);
  const std::size_t before = requestsOn(scanner_->scanner().recording(), link()).size();
  run.signal(SIGINT);
  const StartedRunEnd end = run.wait();

  EXPECT_EQ(end.status, 135) << end.err << traffic();
  EXPECT_EQ(end.err, "Exiting with code 135 (Error: Cancelled after the transfer; the device was not queried again.)\n");
  const std::vector<Bytes> requests = requestsOn(scanner_->scanner().recording(), link());
  for (std::size_t i = before; i < requests.size(); ++i) {
    EXPECT_TRUE(contains(requests[i], kStatusQuery)) << "only the status query in flight, no reset";
  }
  // The scanner takes the package again: from 4712 (3), or, when on a slow machine the status
  // polls of the cancelled run reached the end of the installation before the cancel came, at
  // 4713 already (2).
  const int again = box_.run(updateArguments(*scanner_, payload)).status;
  EXPECT_TRUE(again == 3 || again == 2) << again;
}

// The USB-OEM alternative transfer: the alternative begin is acknowledged late; the cancel that
// came meanwhile sends no block over the ServicePort, only its reset, and nothing more to the
// scanner's flash interface.
TEST_F(UnattendedRun, AlternativeTransferStopsBeforeItsFirstBlock) {
  box_.setProperty("time_scale_percent", rapidjson::Value(25), "dev");  // the availability answer has 500 ms
  auto description = quickScanner("handheld-7300q-lt");
  description.config.servicePort = true;
  description.scanner->update.alternativeTransfer = true;
  ScannerUnderTest scanner(box_, "HandheldUsb", description);
  const std::string servicePort = scanner.scanner().servicePortPath();
  test::addUsbSerialPort(box_.root() + "/sys", "1-4", "21347B0419", test::sysfsTtyName(servicePort));
  const std::string flash = flashInterface(scanner);
  const Bytes alternativeBegin = {0x00, 0x00, 0x03, 0x00, 0x02};
  vscanner::Rule lateBegin;
  lateBegin.request = alternativeBegin;
  lateBegin.prefix = true;
  lateBegin.times = 1;
  lateBegin.answer = {vscanner::AnswerChunk{{0x06, 0x03, 0x00}, 1500ms}};
  scanner.scanner().addRule(lateBegin);
  const std::string payload = samplePayload("handheld-7300q-lt-alternative.DAT");

  test::StartedRun run = box_.start(updateArguments(scanner, payload));
  waitForRequestHolding(scanner, flash, alternativeBegin);
  const std::size_t flashBefore = requestsOn(scanner.scanner().recording(), flash).size();
  run.signal(SIGINT);
  const StartedRunEnd end = run.wait();

  EXPECT_EQ(end.status, 135) << end.err << traffic();
  EXPECT_TRUE(contains(end.err, "Cancelled; the transfer was stopped and the device was reset."));
  const vscanner::Recording recording = scanner.scanner().recording();
  EXPECT_EQ(requestsOn(recording, flash).size(), flashBefore) << "nothing more to the flash interface";
  const vscanner::LinkRecording* port = recording.link(servicePort);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->received, kServicePortReset) << "the ServicePort got its reset and no payload";
  EXPECT_EQ(box_.run(updateArguments(scanner, payload)).status, 3);
}

// The last record's answer is held back: the cancel comes in the gap before its reset, which is
// the point of no return. The reset still goes out and the update holds, but the scanner is not
// asked again.
TEST_F(UnattendedRun, CancelBeforeTheFinalResetStillSendsIt) {
  const std::string payload = samplePayload("handheld-7300q-lt.S37");
  const int last = payloadLineCount(payload);
  ScannerUnderTest scanner(box_, "RS232Scanner", scannerHoldingRecord("handheld-7300q-lt", last));
  const std::string link = scanner.scanner().devicePath();
  test::StartedRun run = box_.start(updateArguments(scanner, payload));
  waitForRequestHolding(scanner, link, bytesOf(payloadLine(payload, last)));
  const std::size_t before = requestsOn(scanner.scanner().recording(), link).size();
  run.signal(SIGINT);
  const StartedRunEnd end = run.wait();

  EXPECT_EQ(end.status, 135) << end.err << traffic();
  EXPECT_EQ(end.err, "Exiting with code 135 (Error: Cancelled after the transfer; the device was not queried again.)\n");
  const std::vector<Bytes> requests = requestsOn(scanner.scanner().recording(), link);
  ASSERT_EQ(requests.size(), before + 1) << "the reset, and no query after it";
  EXPECT_EQ(requests.back(), kSerialReset);
  const RunResult query = box_.run(scanner.arguments());
  EXPECT_EQ(query.status, 0) << query.err;
  EXPECT_TRUE(contains(readFile(box_.logFile("RS232Scanner.PRF")), "4713"));
}

TEST_F(UnattendedRun, CancelDuringTheQueryEndsAtOnceWithoutAnUpdateOrANotice) {
  box_.setProperty("ihs_timeout", rapidjson::Value(60000));
  auto description = quickScanner("handheld-7300q-lt");
  description.scanner->silent = true;
  ScannerUnderTest scanner(box_, "RS232Scanner", description);
  // Embedded in a parent that is going away: no notice waits for it.
  test::StartedRun run =
      box_.start(updateArguments(scanner, samplePayload("handheld-7300q-lt.S37"), {"-Xparent", "4242"}));
  ASSERT_TRUE(scanner.scanner().waitForRequests(1, 60s));
  run.signal(SIGINT);
  const StartedRunEnd end = run.wait();
  EXPECT_EQ(end.status, 135) << end.err << traffic();
  EXPECT_EQ(end.err, "Exiting with code 135 (Error: Cancelled.)\n") << "the closing line and no notice";
  EXPECT_EQ(scanner.requestCount(), 1u) << "the Information request and nothing after it";
  EXPECT_FALSE(contains(traffic(), "Opening Flash Endpoint"));
}

TEST_F(UnattendedRun, CancelWhileWaitingForTheRestartEndsTheWaitAndAsksNothing) {
  ScannerUnderTest scanner(box_, "RS232Scanner", quickScanner("handheld-7300q-lt"));
  const std::string link = scanner.scanner().devicePath();
  // The wait for the restart: (600 + 10) s at 8 %, far longer than the test.
  test::StartedRun run = box_.start(scanner.arguments({"-f", samplePayload("handheld-7300q-lt.S37"), "-v", "600"}));
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!contains(run.outputSoFar(), "Waiting for the device to come back online.") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  const std::size_t before = requestsOn(scanner.scanner().recording(), link).size();
  run.signal(SIGTERM);
  const StartedRunEnd end = run.wait();
  EXPECT_EQ(end.status, 135) << end.err << traffic();
  EXPECT_TRUE(contains(end.err, "Cancelled after the transfer; the device was not queried again."));
  EXPECT_EQ(requestsOn(scanner.scanner().recording(), link).size(), before);
}

// A second signal ends the process at once, as that signal ends it: the parent sees a death by
// the signal, not an exit status.
TEST_F(UnattendedRun, SecondSignalEndsTheProcessAtOnce) {
  ScannerUnderTest scanner(box_, "RS232Scanner", scannerHoldingRecord("handheld-7300q-lt", 100));
  const std::string payload = samplePayload("handheld-7300q-lt.S37");
  test::StartedRun run = box_.start(updateArguments(scanner, payload));
  waitForRequestHolding(scanner, scanner.scanner().devicePath(), bytesOf(payloadLine(payload, 100)));
  // Two signals of one kind could merge into one while pending: the second is another.
  run.signal(SIGINT);
  run.signal(SIGTERM);
  const StartedRunEnd end = run.wait();
  EXPECT_EQ(end.signal, SIGTERM) << end.status << end.err;
}

// ---- One device, one run ----

TEST_F(UnattendedRun, SecondRunOnTheSamePortEndsWith136AndSendsNothing) {
  box_.setProperty("HDLTimeout", rapidjson::Value(200000));  // 16 s at 8 %: the first run waits
  ScannerUnderTest scanner(box_, "RS232Scanner", scannerHoldingRecord("handheld-7300q-lt", 100));
  const std::string payload = samplePayload("handheld-7300q-lt.S37");
  const std::string port = scanner.scanner().devicePath();
  test::StartedRun first = box_.start(updateArguments(scanner, payload));
  waitForRequestHolding(scanner, port, bytesOf(payloadLine(payload, 100)));
  const std::size_t before = scanner.requestCount();

  const RunResult second = box_.run(scanner.arguments());
  EXPECT_EQ(second.status, 136) << second.err;
  EXPECT_EQ(second.err, "Exiting with code 136 (Error: Device " + port + " is in use by another zentup run (process " +
                            std::to_string(first.pid()) + "))\n");
  EXPECT_EQ(scanner.requestCount(), before) << "the second run sent nothing";

  const StartedRunEnd end = first.wait();
  EXPECT_EQ(end.status, 3) << end.err;
  const std::string history = readFile(box_.logFile("history.jsonl"));
  EXPECT_TRUE(contains(history, "\"code\":136,\"status\":136,")) << history;
  EXPECT_TRUE(contains(history, "\"code\":3,\"status\":3,")) << history;
}

TEST_F(UnattendedRun, PortHeldByAnotherProgramEndsWith136) {
  ScannerUnderTest scanner(box_, "RS232Scanner", quickScanner("handheld-7300q-lt"));
  const std::string port = scanner.scanner().devicePath();
  const int holder = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  const RunResult run = box_.run(scanner.arguments());
  ::close(holder);
  EXPECT_EQ(run.status, 136) << run.err;
  EXPECT_EQ(run.err, "Exiting with code 136 (Error: Device " + port + " is in use by another program)\n");
  EXPECT_EQ(scanner.requestCount(), 0u);
  EXPECT_EQ(box_.run(scanner.arguments()).status, 0) << "the port is free again";
}

// A scanner's HID interfaces and its ServicePort hang below one USB device in the device tree:
// a USB-OEM run holds the ServicePort too.
TEST_F(UnattendedRun, UsbOemRunAndServicePortRunOfOneScannerExcludeEachOther) {
  box_.setProperty("HDLTimeout", rapidjson::Value(200000));
  auto description = scannerHoldingRecord("handheld-7300q-lt", 100);
  description.config.servicePort = true;
  ScannerUnderTest scanner(box_, "HandheldUsb", description);
  const std::string servicePort = scanner.scanner().servicePortPath();
  const std::string tree = box_.root() + "/sys";
  test::addUsbSerialPort(tree, "1-4", "21347B0419", test::sysfsTtyName(servicePort));
  test::addUsbHidNode(tree, "1-4", "scanner");
  test::addUsbHidNode(tree, "1-4", "flash");
  std::filesystem::create_directories(box_.root() + "/serial-by-id");
  std::filesystem::create_symlink(servicePort, box_.root() + "/serial-by-id/usb-Orbelan_ServicePort_7300-if02");
  const std::string payload = samplePayload("handheld-7300q-lt.DAT");
  test::StartedRun usbOem = box_.start(updateArguments(scanner, payload));
  const std::string line = payloadLine(payload, 100);
  waitForRequestHolding(scanner, flashInterface(scanner), bytesOf(line.substr(line.find('S'))));

  const RunResult servicePortRun = box_.run({"-a", "ServicePort", "-c", servicePort});
  EXPECT_EQ(servicePortRun.status, 136) << servicePortRun.err;
  EXPECT_TRUE(contains(servicePortRun.err, "is in use by another zentup run (process " +
                                               std::to_string(usbOem.pid()) + ")"));
  EXPECT_EQ(usbOem.wait().status, 3);
}

// The lock file a root run with a narrow umask made is used by an unprivileged run after it,
// through every opening of an update (the exclusive flag of the port is cleared at each close).
// Root makes the lock folder for itself and the scanners' group; a user outside the group
// cannot use it, and goes on with the exclusive openings alone, saying so.
TEST_F(UnattendedRun, RootMakesTheLockFolderForTheScannersGroupOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  ScannerUnderTest scanner(box_, "RS232Scanner", quickScanner("handheld-7300q-lt"));
  ::chmod(scanner.scanner().devicePath().c_str(), 0666);
  const mode_t umask = ::umask(077);
  const RunResult root = box_.run(scanner.arguments());
  ::umask(umask);
  EXPECT_EQ(root.status, 0) << root.err;
  struct stat folder {};
  ASSERT_EQ(::stat((box_.root() + "/lock").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_uid, 0u);
  if (::getgrnam("plugdev") != nullptr) {
    EXPECT_EQ(folder.st_mode & 07777, 03770u);
    EXPECT_EQ(folder.st_gid, ::getgrnam("plugdev")->gr_gid);
  }

  const RunResult user = box_.runUnprivileged(updateArguments(scanner, samplePayload("handheld-7300q-lt.S37")));
  EXPECT_EQ(user.status, 3) << user.err;
  EXPECT_TRUE(contains(user.err, "the device is guarded by its exclusive openings only.")) << user.err;
}

TEST_F(UnattendedRun, RunGoesOnWhereTheLockFolderCannotBeUsed) {
  box_.setEnv("ZENTUP_LOCK_FOLDER", box_.root() + "/no/such/folder");
  ScannerUnderTest scanner(box_, "RS232Scanner", quickScanner("handheld-7300q-lt"));
  const RunResult run = box_.run(scanner.arguments());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(traffic(), "the device is guarded by its exclusive openings only."));
  EXPECT_TRUE(contains(run.err, "the device is guarded by its exclusive openings only.")) << run.err;
  EXPECT_TRUE(contains(readFile(box_.summaryLog()), "the device is guarded by its exclusive openings only."));
}

}  // namespace
}  // namespace zentup
