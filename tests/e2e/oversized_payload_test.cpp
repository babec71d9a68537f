// A payload that is one endless line (a corrupted or wrong file): zentup reads no more of
// it than the longest valid line and ends as it does for any payload it cannot load.

#include <gtest/gtest.h>

#include <filesystem>

#include "scanner_fixture.h"

namespace zentup {
namespace {

using test::Sandbox;
using test::ScannerUnderTest;
using test::shippedScanner;

constexpr std::uintmax_t kEndlessLineBytes = 256ull * 1024 * 1024;
constexpr long kMemoryBoundKilobytes = 100 * 1000 * 1000 / 1024;  // 100 MB

TEST(OversizedPayload, OneLineOf256MiBIsRefusedWithoutBeingHeld) {
  Sandbox box;
  box.setProperty("time_scale_percent", rapidjson::Value(2), "dev");
  box.setProperty("ihs_timeout", rapidjson::Value(1000));
  box.setProperty("LegacyErrorCodes", rapidjson::Value(false));
  ScannerUnderTest scanner(box, "RS232Scanner", shippedScanner("handheld-7300q-lt"));
  // Sparse: 256 MiB of zero bytes without a line feed, written in no time.
  const std::string payload = box.root() + "/endless.S37";
  test::writeFile(payload, "");
  std::filesystem::resize_file(payload, kEndlessLineBytes);

  const test::MeasuredRun run = box.runMeasured(scanner.arguments({"-f", payload, "-v", "0"}));
  std::filesystem::remove(payload);
  EXPECT_EQ(run.status, 115) << run.err;
  EXPECT_NE(run.err.find("Exiting with code 115 (Error: Failed to load the payload.)\n"), std::string::npos)
      << run.err;
  EXPECT_GT(run.peakKilobytes, 0);
  EXPECT_LT(run.peakKilobytes, kMemoryBoundKilobytes);
}

}  // namespace
}  // namespace zentup
