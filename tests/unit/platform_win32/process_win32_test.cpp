/*
 * Runs child processes on Windows by starting this test program again, with a gtest filter that
 * picks one disabled helper case. The tests check the started flag, the exit status, the captured
 * output, a passed environment value and the time limit. They also check that a missing program
 * does not start and where the MOF compiler path points.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "platform/host.h"
#include "platform/process.h"
#include "platform/paths.h"

namespace zentup::platform {
namespace {

// The programs that the tests below start: this test program itself, running one of the
// disabled helper cases.
ProcessRequest helper(const std::string& name) {
  ProcessRequest request;
  // The filter names exactly one helper case. The second flag is needed because gtest skips
  // DISABLED_ cases even when a filter names them.
  request.arguments = {executablePath(), "--gtest_filter=ProcessHelper.DISABLED_" + name,
                       "--gtest_also_run_disabled_tests"};
  return request;
}

TEST(ProcessHelper, DISABLED_EndsWithThreeHundredAndOne) {
  // The trailing '|' marks where the value ends, so the parent can tell that the space and the
  // quote arrived intact.
  std::cout << "value " << environmentValue("ZENTUP_PROBE") << "|" << std::endl;
  // std::exit ends the child at once, so its status is 301 rather than gtest's own result code.
  std::exit(301);
}

TEST(ProcessHelper, DISABLED_RunsForAnHour) { std::this_thread::sleep_for(std::chrono::hours(1)); }

// Windows keeps all 32 bits of an exit code.
TEST(WindowsProcess, StatusOutputAndEnvironmentOfTheChild) {
  ProcessRequest request = helper("EndsWithThreeHundredAndOne");
  // A space and a double quote check that the value reaches the child unsplit and unescaped.
  request.environment = {{"ZENTUP_PROBE", "a b\"c"}};
  const ProcessResult result = runProcess(request);
  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.endedAtTimeLimit);
  EXPECT_EQ(result.exitStatus, 301);
  EXPECT_NE(result.standardOutput.find("value a b\"c|"), std::string::npos) << result.standardOutput;
}

TEST(WindowsProcess, ProgramThatOutlastsItsTimeLimitIsEnded) {
  ProcessRequest request = helper("RunsForAnHour");
  request.timeLimit = std::chrono::milliseconds(500);
  const ProcessResult result = runProcess(request);
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.endedAtTimeLimit);
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(WindowsProcess, ProgramThatDoesNotExistDoesNotStart) {
  ProcessRequest request;
  request.arguments = {"C:\\no\\such\\program.exe"};
  EXPECT_FALSE(runProcess(request).started);
}

TEST(WindowsProcess, MofCompilerByItsFullPathInTheSystemFolder) {
  const std::string compiler = mofCompilerPath();
  ASSERT_FALSE(compiler.empty());
  // SystemRoot comes from this process's environment, so the expected path follows the machine's
  // Windows folder.
  const std::string expected = environmentValue("SystemRoot") + "\\System32\\wbem\\mofcomp.exe";
  EXPECT_EQ(compiler, expected);
}

}  // namespace
}  // namespace zentup::platform
