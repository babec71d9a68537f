// The run history: the line of one run (members, identities known and unknown, texts that
// are not UTF-8), and the file it is appended to, turned over to history.1.jsonl at its
// size limit.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "reports/run_history.h"
#include "support/temp_folder.h"

namespace zentup {
namespace {

using test::readFile;

// A query run that succeeded, the base record that each line case changes.
RunRecord queryRecord() {
  RunRecord record;
  record.time = "2026-12-17T03:44:05.719+01:00";
  record.started = "2026-12-17T03:43:59.002+01:00";
  record.processId = 4242;
  record.commandLine = {"zentup", "-a", "RS232Scanner", "-c", "/dev/ttyS0"};
  record.profile = "RS232Scanner";
  record.device = "/dev/ttyS0";
  record.code = 0;
  record.status = 0;
  record.message = " (Success)";
  return record;
}

// The serialized members of queryRecord up to message, without the closing brace, so the cases can
// append before and after objects.
const char* const kQueryMembers =
    R"j({"time":"2026-12-17T03:44:05.719+01:00","started":"2026-12-17T03:43:59.002+01:00","pid":4242,"commandLine":["zentup","-a","RS232Scanner","-c",)j"
    R"j("/dev/ttyS0"],"profile":"RS232Scanner","device":"/dev/ttyS0","payload":"","code":0,"status":0,)j"
    R"j("message":" (Success)")j";

// One expected line: its name labels a failure, and change edits the base record.
struct LineCase {
  std::string name;
  std::function<void(RunRecord&)> change;
  std::string expected;
};

TEST(RunRecordLine, OneObjectOnOneLine) {
  const DeviceIdentity whole{"HQ7312345678", "21347B0419", "4712", "HQ73APP-0412"};
  const std::string query = kQueryMembers;
  // With neither identity set, the line ends right after message, and payload is written even when
  // empty.
  const std::vector<LineCase> cases = {
      {"no query answered", [](RunRecord&) {}, query + "}\n"},
      {"query only: before, every field known",
       [&](RunRecord& r) { r.before = whole; },
       query + R"j(,"before":{"modelNumber":"HQ7312345678","serialNumber":"21347B0419",)j"
               R"j("firmwareRevision":"4712","applicationId":"HQ73APP-0412"}})j" "\n"},
      {"update: unknown fields left out, nothing known is an empty object",
       [](RunRecord& r) {
         // Absent members of an identity are left out of its object, so an identity with nothing
         // known is written as {}.
         r.before = DeviceIdentity{std::nullopt, "21347B0419", "4712", std::nullopt};
         r.after = DeviceIdentity{};
       },
       query + R"j(,"before":{"serialNumber":"21347B0419","firmwareRevision":"4712"},"after":{}})j" "\n"},
      {"texts escaped, bytes that are not UTF-8 read as ISO 8859-1",
       [](RunRecord& r) {
         // Bytes that are not UTF-8 are taken as ISO 8859-1, so E9 is written as C3 A9 and AB as
         // C2 AB, while the valid UTF-8 in the model number passes through. The message's line
         // feeds and quotes are escaped.
         r.commandLine = {"zentup", "-f", "caf\xE9.S37"};
         r.payload = "caf\xE9.S37";
         r.message = " (Success)\nFirmwareRevision: 4712 ===> \"4713\"\n";
         r.after = DeviceIdentity{"\xC3\xA9t\xC3\xA9", std::nullopt, std::nullopt, "\xAB" "A"};
       },
       R"j({"time":"2026-12-17T03:44:05.719+01:00","started":"2026-12-17T03:43:59.002+01:00","pid":4242,"commandLine":["zentup","-f","caf)j"
       "\xC3\xA9"
       R"j(.S37"],"profile":"RS232Scanner","device":"/dev/ttyS0","payload":"caf)j"
       "\xC3\xA9"
       R"j(.S37","code":0,"status":0,"message":" (Success)\nFirmwareRevision: 4712 ===> \"4713\"\n",)j"
       R"j("after":{"modelNumber":")j" "\xC3\xA9t\xC3\xA9" R"j(","applicationId":")j" "\xC2\xAB" R"j(A"}})j" "\n"},
      {"start, dry run and payload digest where known",
       [](RunRecord& r) {
         // dryRun and payloadSha256 are written only when set, between payload and code, and the
         // digest is copied as given.
         r.payload = "u.S37";
         r.dryRun = true;
         r.payloadSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
       },
       R"j({"time":"2026-12-17T03:44:05.719+01:00","started":"2026-12-17T03:43:59.002+01:00","pid":4242,)j"
       R"j("commandLine":["zentup","-a","RS232Scanner","-c","/dev/ttyS0"],"profile":"RS232Scanner",)j"
       R"j("device":"/dev/ttyS0","payload":"u.S37","dryRun":true,)j"
       R"j("payloadSha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad","code":0,)j"
       R"j("status":0,"message":" (Success)"})j" "\n"},
      {"code before the mapping, status as the caller sees it",
       [](RunRecord& r) {
         // code and status are written as two separate numbers, and a cleared device still appears
         // as an empty string.
         r.code = 301;
         r.status = 45;
         r.device.clear();
         r.message = "Invalid command line parameter(s)";
       },
       R"j({"time":"2026-12-17T03:44:05.719+01:00","started":"2026-12-17T03:43:59.002+01:00","pid":4242,"commandLine":["zentup","-a","RS232Scanner","-c",)j"
       R"j("/dev/ttyS0"],"profile":"RS232Scanner","device":"","payload":"","code":301,"status":45,)j"
       R"j("message":"Invalid command line parameter(s)"})j" "\n"},
  };
  // Each case edits a fresh copy of the base record, so no change carries into the next case.
  for (const LineCase& c : cases) {
    RunRecord record = queryRecord();
    c.change(record);
    EXPECT_EQ(runRecordLine(record), c.expected) << c.name;
  }
}

// Only Information fields fill the identity. The empty S value gives no serial number, the first
// of the two R values is taken, and the Health field fills nothing.
TEST(DeviceIdentityOf, InformationFieldsPresentAndNotEmpty) {
  QueryData data;
  data.results[Information]["M"] = {IHSField{"M", "", "HQ7312345678", "", ""}};
  data.results[Information]["S"] = {IHSField{"S", "", "", "", ""}};
  data.results[Information]["R"] = {IHSField{"R", "", "4712", "", ""}, IHSField{"R", "", "9999", "", ""}};
  data.results[Health]["A"] = {IHSField{"A", "", "not Information", "", ""}};
  const DeviceIdentity identity = deviceIdentity(data);
  EXPECT_EQ(identity.modelNumber, "HQ7312345678");
  EXPECT_EQ(identity.serialNumber, std::nullopt);
  EXPECT_EQ(identity.firmwareRevision, "4712");
  EXPECT_EQ(identity.applicationId, std::nullopt);
}

class RunHistoryFile : public ::testing::Test {
 protected:
  // Both history files live in the fixture's temporary folder.
  std::string history() const { return folder_.file("history.jsonl"); }
  std::string older() const { return folder_.file("history.1.jsonl"); }
  // Appends and returns what reached the error stream.
  std::string append(const std::string& line) const {
    std::ostringstream errors;
    appendRunHistory(folder_.path(), line, errors);
    return errors.str();
  }
  // A history of `size` bytes.
  // A history of `size` bytes whose last record ends with its line feed.
  void historyOfSize(std::uintmax_t size) const {
    // Resizing the empty file to size - 1 zero bytes and then adding a line feed gives exactly
    // size bytes, so size must be at least 1.
    test::writeFile(history(), "");
    std::filesystem::resize_file(history(), size - 1);
    std::ofstream(history(), std::ios::binary | std::ios::app) << '\n';
  }

  test::TempFolder folder_;
};

TEST_F(RunHistoryFile, LinesFollowEachOther) {
  // An empty error text means the append succeeded.
  EXPECT_EQ(append("{\"a\":1}\n"), "");
  EXPECT_EQ(append("{\"b\":2}\n"), "");
  EXPECT_EQ(readFile(history()), "{\"a\":1}\n{\"b\":2}\n");
  EXPECT_FALSE(test::fileExists(older()));
}

TEST_F(RunHistoryFile, LineThatWouldPassTheLimitStartsAFreshFile) {
  const std::string line = "{\"next\":true}\n";
  const auto limit = static_cast<std::uintmax_t>(kRunHistoryLimit);
  // The line is 14 bytes. With the limit of 10,000,000, the history starts at 9,999,986 bytes and
  // reaches exactly the limit after the append, which is still allowed.
  EXPECT_EQ(kRunHistoryLimit, 10'000'000);

  historyOfSize(limit - line.size());  // the line just fits
  EXPECT_EQ(append(line), "");
  EXPECT_EQ(std::filesystem::file_size(history()), limit);
  EXPECT_FALSE(test::fileExists(older()));

  test::writeFile(older(), "an older generation\n");
  // At 9,999,987 bytes the append would reach 10,000,001, so the full file moves to
  // history.1.jsonl, replacing the older generation, and the line starts a new history.
  historyOfSize(limit - line.size() + 1);  // one byte too many
  EXPECT_EQ(append(line), "");
  EXPECT_EQ(readFile(history()), line);
  EXPECT_EQ(std::filesystem::file_size(older()), limit - line.size() + 1) << "the older one is replaced";
}

TEST_F(RunHistoryFile, FailureIsOneLineOnTheErrorStreamOnly) {
  // The folder does not exist, and appending there must fail without creating it.
  const std::string missing = folder_.file("missing");
  std::ostringstream errors;
  appendRunHistory(missing, "{}\n", errors);
  const std::string text = errors.str();
  const std::string start =
      "Cannot append to the run history " + platform::joinPath(missing, "history.jsonl") + ": ";
  // The message starts with the history path and a colon, carries a reason after it, and ends with
  // its only line feed.
  EXPECT_EQ(text.rfind(start, 0), 0u) << text;
  EXPECT_GT(text.size(), start.size() + 1) << "a reason follows";
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  EXPECT_FALSE(test::fileExists(missing));
}

}  // namespace
}  // namespace zentup
