// A disk that fills up never costs a run its record: logs that cannot be written are said
// once, an update does not start without its traffic log, and the history keeps whole records.
// The full disk is a small tmpfs, mounted in a private mount namespace of the run alone.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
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

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    std::filesystem::create_directories(fullFolder());
  }

  std::string fullFolder() const { return box_.root() + "/full"; }

  // zentup with `arguments` while `folder` is a tmpfs of 64 KiB that `prepare` (shell commands
  // run in it) fills; what the tmpfs held after the run is copied to `folder`.after.
  RunResult runOnFullDisk(const std::string& folder, const std::string& prepare,
                          const std::vector<std::string>& arguments) {
    const std::string script = "mount -t tmpfs -o size=64k zentup-full \"$0\" && cd \"$0\" && " + prepare +
                               "\ncd \"$0/..\"\n\"$@\"\nstatus=$?\nrm -f \"$0/filler\"\n"
                               "mkdir -p \"$0.after\" && cp -a \"$0/.\" \"$0.after\"\nexit $status\n";
    std::vector<std::string> command = {"/usr/bin/unshare", "--mount", "--propagation", "private", "--",
                                        "/bin/sh", "-c", script, folder, box_.binFolder() + "/zentup"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return box_.runCommand(command);
  }

  static constexpr const char* kFill = "{ dd if=/dev/zero of=filler bs=1k 2>/dev/null || true; }";

  Sandbox box_;
};

// The logs are on the full disk, the history is not: the update stops before anything is sent
// for it, each log's complaint comes once, and the record keeps them.
TEST_F(FullDisk, AnUpdateDoesNotStartWithoutItsTrafficLog) {
  box_.setProperty("LegacyErrorCodes", rapidjson::Value(false));
  ScannerUnderTest scanner(box_, "RS232Scanner", shippedScanner("handheld-7300q-lt"));
  const RunResult run =
      runOnFullDisk(fullFolder(), kFill, scanner.arguments({"-l", fullFolder() + "/orblog.txt", "-f",
                                              samplePayload("handheld-7300q-lt.S37"), "-v", "0"}));
  EXPECT_EQ(run.status, 118) << run.err;
  EXPECT_TRUE(contains(run.err, "Cannot write the traffic log: No space left on device")) << run.err;
  EXPECT_EQ(countOf(run.err, "Cannot write the log file \"" + fullFolder() + "/orblog"), 2u) << run.err;
  const vscanner::Recording recording = scanner.scanner().recording();
  EXPECT_TRUE(!recording.firmware || recording.firmware->form == vscanner::TransferForm::None) << "a transfer began";
  const std::string history = readFile(box_.logFile("history.jsonl"));
  EXPECT_TRUE(contains(history, "\"logWriteFailures\":[\"Cannot write the log file")) << history;
  EXPECT_TRUE(contains(history, "\"code\":118")) << history;
  test::expectHistoryMatchesTheSchema(box_.logFile("history.jsonl"));
}

// The history is on the full disk: the record that does not fit is cut back and said, the
// records before it stay whole; a history that ended in half a line gets its line ended.
TEST_F(FullDisk, TheHistoryKeepsWholeRecords) {
  ScannerUnderTest scanner(box_, "RS232Scanner", shippedScanner("handheld-7300q-lt"));
  const std::string history = box_.logsFolder() + ".after/history.jsonl";
  const std::vector<std::string> query = scanner.arguments({"-l", box_.root() + "/orblog.txt"});
  // A whole record that fills most of its page of the tmpfs: the next one needs a page more.
  const std::string whole = "{\"whole\":\"" + std::string(4000, 'x') + "\"}\n";
  const RunResult full = runOnFullDisk(box_.logsFolder(), "printf '%s' '" + whole + "' >history.jsonl && " + kFill, query);
  EXPECT_EQ(full.status, 0) << full.err;
  EXPECT_TRUE(contains(full.err, "Cannot append to the run history")) << full.err;
  EXPECT_EQ(readFile(history), whole);

  const RunResult torn = runOnFullDisk(box_.logsFolder(), "printf '{\"torn\":' >history.jsonl", query);
  EXPECT_EQ(torn.status, 0) << torn.err;
  const std::string text = readFile(history);
  ASSERT_EQ(text.rfind("{\"torn\":\n{\"time\":", 0), 0u) << text;
  EXPECT_EQ(countOf(text, "\n"), 2u) << text;
}

}  // namespace
}  // namespace zentup
