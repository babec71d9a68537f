// The dry run (--dry-run): every check an update makes before its transfer, and nothing sent
// but the queries. Each refusal a real update gives before its transfer is given by the dry
// run with the same code and closing line; a payload that suits ends with 0. The run history
// names the payload by its digest and tells a dry run from an update.

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "scanner_fixture.h"
#include "support/contains.h"
#include "support/history_check.h"
#include "support/json_lines.h"
#include "update/payload_digest.h"

namespace zentup {
namespace {

using test::samplePayload;
using test::contains;
using test::readFile;
using test::RunResult;
using test::Sandbox;
using test::ScannerUnderTest;
using test::shippedScanner;
using test::writeFile;

vscanner::ScannerDescription quickScanner(const std::string& name) { return test::shippedScannerBackAtOnce(name); }

class DryRun : public ::testing::Test {
 public:
  // A payload file of the sandbox with this content.
  std::string payloadFile(const std::string& name, const std::string& content) {
    const std::string path = box_.root() + "/" + name;
    writeFile(path, content);
    return path;
  }

 protected:
  void SetUp() override {
    box_.setProperty("time_scale_percent", rapidjson::Value(2), "dev");
    box_.setProperty("ihs_timeout", rapidjson::Value(1000));
    box_.setProperty("LegacyErrorCodes", rapidjson::Value(false));
  }
  std::vector<rapidjson::Document> history() const {
    std::vector<rapidjson::Document> records;
    std::istringstream lines(readFile(box_.logFile("history.jsonl")));
    for (std::string line; std::getline(lines, line);) records.push_back(test::parsedJson(line));
    return records;
  }

  Sandbox box_;
};

// A refusal a real update gives before its transfer: the scanner, how the run reaches it, the
// payload and the further options.
struct Refusal {
  const char* name;
  const char* profile;
  const char* scanner;
  std::function<std::string(DryRun&)> payload;
  std::vector<std::string> options;
  int code;
};

// The traffic log a failed run names on standard output.
std::string trafficLogOf(const RunResult& run) {
  const std::string marker = "traffic log: ";
  const std::size_t at = run.out.rfind(marker);
  if (at == std::string::npos) return {};
  const std::size_t end = run.out.find('\n', at);
  return run.out.substr(at + marker.size(), end - at - marker.size());
}

class RefusalBeforeTheTransfer : public DryRun, public ::testing::WithParamInterface<Refusal> {
 public:
  std::string payloadOf(const Refusal& refusal) { return refusal.payload(*this); }
};

// What one run against a fresh scanner gave, and what the scanner received.
struct PlayedRun {
  RunResult run;
  std::size_t requests = 0;
  vscanner::TransferForm form = vscanner::TransferForm::None;
};

TEST_P(RefusalBeforeTheTransfer, EndsAsTheUpdateEndsAndSendsOnlyTheQueries) {
  const Refusal& refusal = GetParam();
  const std::string payload = payloadOf(refusal);
  // Each run gets a scanner of its own, alone in the sandbox (a ServicePort is listed by one name).
  const auto playOnce = [&](const std::vector<std::string>& options) {
    ScannerUnderTest scanner(box_, refusal.profile, quickScanner(refusal.scanner));
    PlayedRun played{box_.run(scanner.arguments(options))};
    played.requests = scanner.requestCount();
    played.form = scanner.scanner().firmware().form;
    return played;
  };
  std::vector<std::string> options = refusal.options;
  options.insert(options.begin(), {"-f", payload, "-v", "0"});
  const PlayedRun update = playOnce(options);
  ASSERT_EQ(update.run.status, refusal.code) << update.run.err;
  const PlayedRun query = playOnce({});
  options.push_back("--dry-run");
  const PlayedRun dry = playOnce(options);

  EXPECT_EQ(dry.run.status, refusal.code) << dry.run.err;
  EXPECT_EQ(dry.run.err, update.run.err);
  EXPECT_LE(dry.requests, query.requests) << "the queries and nothing else";
  EXPECT_EQ(dry.form, vscanner::TransferForm::None);
  EXPECT_FALSE(contains(readFile(trafficLogOf(dry.run)), "Opening Flash Endpoint"));
}

// A payload whose first line names `softwareId`, with one record.
std::string withSoftwareId(DryRun& run, const std::string& firstLine) {
  return run.payloadFile("update.S37", firstLine + "\r\nS30900000000000000F6\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalBeforeTheTransfer,
    ::testing::Values(
        Refusal{"Model", "RS232Scanner", "handheld-7300q-lt",
                [](DryRun&) { return samplePayload("handheld-7300q-lt.S37"); }, {"-F", "HQ74"}, 3},
        Refusal{"SoftwareId", "RS232Scanner", "fixed-flatbed-90i",
                [](DryRun& run) { return withSoftwareId(run, "S0 SWID=FFFF"); }, {"-F", "FB9005"}, 108},
        Refusal{"ProductId", "FixedUsb", "fixed-flatbed-90i",
                [](DryRun& run) { return run.payloadFile("update.DAT", "0001SWID=0D51\r\n"); }, {"-F", "FB9005"},
                114},
        Refusal{"SameRevision", "RS232Scanner", "handheld-7300q-lt",
                [](DryRun&) { return samplePayload("handheld-7300q-lt.S37"); }, {"-e", "4712"}, 112},
        Refusal{"OlderRevision", "RS232Scanner", "handheld-7300q-lt",
                [](DryRun&) { return samplePayload("handheld-7300q-lt.S37"); }, {"-e", "4711"}, 113},
        Refusal{"LinkKind", "RS232Scanner", "handheld-7300q-lt",
                [](DryRun&) { return samplePayload("handheld-7300q-lt.DAT"); }, {}, 103},
        Refusal{"UnknownUpdateType", "RS232Scanner", "handheld-7300q-lt",
                [](DryRun& run) { return run.payloadFile("update.s19", "S30900000000000000F6\r\n"); }, {}, 103},
        Refusal{"UnloadablePayload", "ServicePort", "serviceport-portside-55-sp",
                [](DryRun& run) { return run.payloadFile("empty.S37", ""); }, {}, 115},
        Refusal{"ServicePortPassthrough", "ServicePort", "serviceport-portside-55-sp",
                [](DryRun& run) { return withSoftwareId(run, "S0 APID=PS55APP-0551"); }, {}, 126}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DryRun, SuitablePayloadEndsWithZeroAndTheHistoryNamesItsDigest) {
  const std::string payload = samplePayload("handheld-7300q-lt.S37");
  const std::string content = readFile(payload);
  const std::string digest = sha256Hex(Bytes(content.begin(), content.end()));

  ScannerUnderTest scanner(box_, "RS232Scanner", quickScanner("handheld-7300q-lt"));
  const RunResult dry = box_.run(scanner.arguments({"-f", payload, "-e", "4713", "--dry-run"}));
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.err, "Exiting with code 0: Dry run: the payload suits the device; nothing was sent.\n");
  EXPECT_EQ(scanner.scanner().firmware().form, vscanner::TransferForm::None);

  const RunResult update = box_.run(scanner.arguments({"-f", payload, "-e", "4713", "-v", "0"}));
  EXPECT_EQ(update.status, 3) << update.err;
  (void)box_.run(scanner.arguments());

  const std::vector<rapidjson::Document> records = history();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_TRUE(records[0]["dryRun"].GetBool());
  EXPECT_FALSE(records[1]["dryRun"].GetBool());
  for (int i : {0, 1}) EXPECT_EQ(std::string(records[i]["payloadSha256"].GetString()), digest);
  EXPECT_FALSE(records[2].HasMember("dryRun")) << "a query has no payload";
  EXPECT_FALSE(records[2].HasMember("payloadSha256"));
  for (const rapidjson::Document& record : records) {
    EXPECT_LE(std::string(record["started"].GetString()), std::string(record["time"].GetString()));
  }
  test::expectHistoryMatchesTheSchema(box_.logFile("history.jsonl"));
}

TEST_F(DryRun, NeedsAPayloadAndNoReset) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-a", "RS232Scanner", "--dry-run"},
        std::vector<std::string>{"-a", "RS232Scanner", "-R", "-f", samplePayload("handheld-7300q-lt.S37"),
                                 "--dry-run"}}) {
    const RunResult run = box_.run(arguments);
    EXPECT_EQ(run.status, 301 & 0xFF);
    EXPECT_TRUE(contains(run.err, "--dry-run")) << run.err;
    EXPECT_TRUE(contains(run.err, "Exiting with code 301 (Error: Invalid command line parameter(s))\n"));
  }
}

}  // namespace
}  // namespace zentup
