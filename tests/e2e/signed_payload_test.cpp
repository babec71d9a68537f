// Signed payloads: a payload with a minisign signature beside it (<payload>.minisig) updates the
// scanner when the signature verifies with a trusted key, with either algorithm; every refusal
// (138) comes before the scanner is first opened, so nothing at all is sent; without keys or a
// requirement nothing changes. The payload is read once: one swapped on disk during the run
// changes nothing, and one that is no regular file is refused at once. The signatures in
// signatures/ were made with Debian's minisign for these tests, over the sample payload.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <rapidjson/document.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "scanner_fixture.h"
#include "support/contains.h"
#include "support/history_check.h"
#include "support/json_lines.h"

namespace zentup {
namespace {

using test::contains;
using test::readFile;
using test::RunResult;
using test::Sandbox;
using test::ScannerUnderTest;
using test::writeFile;

const std::string kSignatures = std::string(ZENTUP_SOURCE_DIR) + "/tests/e2e/signatures/";
const std::string kSample = std::string(ZENTUP_SOURCE_DIR) + "/tools/virtual-scanner/payloads/handheld-7300q-lt.S37";
constexpr const char* kKeyId = "88E7369C3E5E49B2";

// Gives each test a sandbox holding its own copy of the sample payload at update.S37, with any
// signature placed beside it as update.S37.minisig. Tests can then overwrite or extend the payload
// without touching the source tree.
class SignedPayload : public ::testing::Test {
 protected:
  // The time scale goes into the "dev" section, while the other properties go to the default
  // section. The sample is copied last, so every test starts from the exact bytes the signatures
  // were made over.
  void SetUp() override {
    box_.setProperty("time_scale_percent", rapidjson::Value(2), "dev");
    box_.setProperty("ihs_timeout", rapidjson::Value(1000));
    box_.setProperty("LegacyErrorCodes", rapidjson::Value(false));
    payload_ = box_.root() + "/update.S37";
    writeFile(payload_, readFile(kSample));
  }
  // Only the first line of trusted-key.txt becomes the key. If the text has no newline, find
  // returns npos and substr keeps the whole text. Call this at most once per test: rapidjson's
  // AddMember appends a member and never replaces one of the same name.
  void trust(bool required) {
    const std::string key = readFile(kSignatures + "trusted-key.txt");
    box_.editProperties([&](rapidjson::Document& document) {
      rapidjson::Value keys(rapidjson::kArrayType);
      keys.PushBack(rapidjson::Value(key.substr(0, key.find('\n')).c_str(), document.GetAllocator()),
                    document.GetAllocator());
      document.AddMember("TrustedPayloadKeys", keys, document.GetAllocator());
      document.AddMember("RequireSignedPayloads", required, document.GetAllocator());
    });
  }
  // std::filesystem::copy_file with default options reports an error if the destination already
  // exists, so each test signs once.
  void signWith(const std::string& signature) {
    std::filesystem::copy_file(kSignatures + signature, payload_ + ".minisig");
  }
  // Reads history.jsonl and keeps the final line that getline yields, which is the record of the
  // latest run.
  rapidjson::Document lastRecord() const {
    std::istringstream lines(readFile(box_.logFile("history.jsonl")));
    std::string line, last;
    while (std::getline(lines, line)) last = line;
    return test::parsedJson(last);
  }

  Sandbox box_;
  std::string payload_;
};

// One row of the table: the files and properties a run starts from, and the exit status and
// refusal reason it must end with.
struct SignatureCase {
  const char* name;
  const char* signature;  // in signatures/, nullptr for none
  bool keys;              // the trusted key set
  bool required;
  // When set, one extra S-record line is appended to the payload after the signature is copied, so
  // the signed bytes and the bytes on disk differ.
  bool changedAfterSigning;
  int code;
  const char* refusal;  // the closing line's reason, for 138
};

class SignatureCases : public SignedPayload, public ::testing::WithParamInterface<SignatureCase> {};

// Keys, signature and any change are all set up before the scanner and the run start, so the
// program sees them on its first read.
TEST_P(SignatureCases, UpdateOrRefusalBeforeAnythingIsSent) {
  const SignatureCase& c = GetParam();
  if (c.keys) trust(c.required);
  if (c.signature != nullptr) signWith(c.signature);
  if (c.changedAfterSigning) writeFile(payload_, readFile(kSample) + "S9030000FC\r\n");
  ScannerUnderTest scanner(box_, "RS232Scanner", test::shippedScannerBackAtOnce("handheld-7300q-lt"));
  const RunResult run = box_.run(scanner.arguments({"-f", payload_, "-v", "0"}));
  EXPECT_EQ(run.status, c.code) << run.err;
  const rapidjson::Document record = lastRecord();
  // For a refusal, the closing line must match exactly, no request may reach the scanner, and the
  // history record must carry no signer.
  if (c.code == 138) {
    EXPECT_EQ(run.err, std::string("Exiting with code 138 (Error: The payload's signature is missing or does not "
                                   "verify: ") + c.refusal + ")\n");
    EXPECT_EQ(scanner.requestCount(), 0u) << "nothing at all was sent";
    EXPECT_FALSE(record.HasMember("payloadSigner"));
    return;
  }
  EXPECT_TRUE(contains(run.err, "FirmwareRevision: 4712 ===> 4713")) << run.err;
  // A signer is recorded only for a signature made with the trusted key. An other-key signature
  // accepted without the requirement, and an unsigned run without keys, both update the scanner
  // but record no signer.
  if (c.signature != nullptr && c.keys && std::string(c.signature) != "other-key.minisig") {
    ASSERT_TRUE(record.HasMember("payloadSigner"));
    EXPECT_EQ(std::string(record["payloadSigner"]["keyId"].GetString()), kKeyId);
    EXPECT_TRUE(contains(record["payloadSigner"]["trustedComment"].GetString(), "handheld-7300q-lt 4713"));
    EXPECT_TRUE(contains(readFile(box_.logFile("orblog0.txt")),
                         std::string("The payload's signature verified with the trusted key ") + kKeyId));
  } else {
    EXPECT_FALSE(record.HasMember("payloadSigner"));
  }
  test::expectHistoryMatchesTheSchema(box_.logFile("history.jsonl"));
}

// The table shows that a signature that fails to verify refuses even without the requirement
// ("BadSignatureWithoutRequirement" gives 138). A signature from an unknown key is refused only
// when the requirement is set: "AnotherKey" gives 138, while "AnotherKeyWithoutRequirement" gives
// 3.
INSTANTIATE_TEST_SUITE_P(
    Signatures, SignatureCases,
    ::testing::Values(
        SignatureCase{"Prehashed", "prehashed.minisig", true, true, false, 3, ""},
        SignatureCase{"Legacy", "legacy.minisig", true, true, false, 3, ""},
        SignatureCase{"Unsigned", nullptr, true, true, false, 138, "missing"},
        SignatureCase{"AnotherKey", "other-key.minisig", true, true, false, 138, "unknown key"},
        SignatureCase{"ChangedAfterSigning", "prehashed.minisig", true, true, true, 138, "bad signature"},
        SignatureCase{"BadSignatureWithoutRequirement", "legacy.minisig", true, false, true, 138, "bad signature"},
        SignatureCase{"UnsignedWithoutKeys", nullptr, false, false, false, 3, ""},
        SignatureCase{"AnotherKeyWithoutRequirement", "other-key.minisig", true, false, false, 3, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// trust() is never called here, so a signature file that cannot be parsed is refused even with no
// keys and no requirement.
TEST_F(SignedPayload, UnreadableSignatureIsRefused) {
  writeFile(payload_ + ".minisig", "not a signature\n");
  ScannerUnderTest scanner(box_, "RS232Scanner", test::shippedScannerBackAtOnce("handheld-7300q-lt"));
  const RunResult run = box_.run(scanner.arguments({"-f", payload_, "-v", "0"}));
  EXPECT_EQ(run.status, 138);
  EXPECT_TRUE(contains(run.err, "verify: unreadable)")) << run.err;
  EXPECT_EQ(scanner.requestCount(), 0u);
}

TEST_F(SignedPayload, PayloadSwappedDuringTheRunChangesNothing) {
  trust(true);
  signWith("prehashed.minisig");
  ScannerUnderTest scanner(box_, "RS232Scanner", test::shippedScannerBackAtOnce("handheld-7300q-lt"));
  test::StartedRun run = box_.start(scanner.arguments({"-f", payload_, "-v", "0"}));
  // Once the scanner has been asked, the file on disk becomes another one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The loop polls every 5 ms for up to 60 s. If the deadline passes with no request, the swap
  // still happens and the later expectations decide the test.
  while (scanner.requestCount() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The new content is written only after the first request, so the run has already read the
  // payload. Status 3 and the firmware the virtual scanner ends with show the original sample
  // bytes were sent.
  writeFile(payload_, "S00600004844521B\r\nS30900000000AABBCCDD9C\r\n");
  const test::StartedRunEnd end = run.wait();
  EXPECT_EQ(end.status, 3) << end.err;
  const std::string sample = readFile(kSample);
  EXPECT_EQ(scanner.scanner().firmware().payload(), Bytes(sample.begin(), sample.end()));
}

// No keys are trusted here. Each path fails before any signature check, with status 115 and one
// shared closing line.
TEST_F(SignedPayload, PayloadThatIsNoRegularFileIsRefusedAtOnce) {
  const std::string fifo = box_.root() + "/fifo.S37";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = box_.root() + "/folder.S37";
  std::filesystem::create_directory(folder);
  const std::string device = box_.root() + "/device.S37";
  // A link to /dev/null, so the path resolves to a character device rather than a regular file.
  std::filesystem::create_symlink("/dev/null", device);
  ScannerUnderTest scanner(box_, "RS232Scanner", test::shippedScannerBackAtOnce("handheld-7300q-lt"));
  // One scanner serves all four runs, so the single request count after the loop covers every run.
  for (const std::string& path : {fifo, folder, device, box_.root() + "/absent.S37"}) {
    const RunResult run = box_.run(scanner.arguments({"-f", path, "-v", "0"}));
    EXPECT_EQ(run.status, 115) << path << run.err;
    EXPECT_EQ(run.err, "Exiting with code 115 (Error: Failed to load the payload.)\n");
  }
  EXPECT_EQ(scanner.requestCount(), 0u);
  // Of the four refusals, only the fifo's logged reason is checked.
  EXPECT_TRUE(contains(readFile(box_.logFile("orblog0.txt")), "fifo.S37: it is not a regular file"));
}

}  // namespace
}  // namespace zentup
