/*
 * Starts a second run of this test program with a library preloaded and a marker variable set. It
 * collects that run's exit status and its combined output, and can rewrite the test framework's
 * skip markers in that output before it is quoted in a failure message.
 */
#include "support/child_tests.h"

#include "platform/host.h"
#include "platform/process.h"

namespace zentup::test {

namespace {
constexpr const char* kPreloadRequired = "ZENTUP_TEST_PRELOAD_REQUIRED";
}  // namespace

ChildTestRun runThisProgramWithPreload(const std::string& filter, const std::string& library) {
  std::string preload = library;
  const std::string existing = platform::environmentValue("LD_PRELOAD");
  // An existing preload stays in front: with LD_PRELOAD=a.so and library b.so the child gets
  // a.so:b.so.
  if (!existing.empty()) preload = existing + ":" + preload;
  platform::ProcessRequest request;
  request.arguments = {platform::executablePath(), "--gtest_filter=" + filter};
  request.environment = {{"LD_PRELOAD", preload}, {kPreloadRequired, "1"}};
  const platform::ProcessResult result = platform::runProcess(request);
  return {result.started, result.exitStatus, result.standardOutput + result.standardError};
}

// Any non-empty value of the marker counts, not only the "1" the launcher sets.
bool preloadRequired() { return !platform::environmentValue(kPreloadRequired).empty(); }

std::string quotedChildOutput(const std::string& output) {
  static const std::string kMarker = "[  SKIPPED ]";
  std::string quoted = output;
  for (std::size_t at = quoted.find(kMarker); at != std::string::npos;
       at = quoted.find(kMarker, at)) {
    quoted.replace(at, kMarker.size(), "(child skipped)");
  }
  return "output of the child run:\n" + quoted;
}

}  // namespace zentup::test
