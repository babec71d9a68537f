/*
 * Tests runProcess's time limit by running shell scripts through /bin/sh -c. Each test checks the
 * exit status, the captured output streams and the ended flag.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/process.h"

namespace zentup::platform {
namespace {

ProcessResult runShell(const std::string& script, std::chrono::milliseconds limit) {
  ProcessRequest request;
  request.arguments = {"/bin/sh", "-c", script};
  request.timeLimit = limit;
  return runProcess(request);
}

TEST(ProcessTimeLimit, ProgramThatEndsInTimeKeepsItsStatusAndOutput) {
  const ProcessResult result = runShell("echo out; echo err >&2; exit 3", std::chrono::minutes(10));
  EXPECT_TRUE(result.started);
  // ended stays false when the program exits on its own within the limit.
  EXPECT_FALSE(result.ended);
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_EQ(result.standardOutput, "out\n");
  EXPECT_EQ(result.standardError, "err\n");
}

// The limit holds while the program keeps its output open, and what it wrote is kept.
TEST(ProcessTimeLimit, ProgramThatOutlastsItIsKilled) {
  // exec makes sleep replace the shell, so the process that outlives the limit is the one holding
  // the output streams open.
  const ProcessResult result = runShell("echo before; exec sleep infinity", std::chrono::milliseconds(1000));
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.ended);
  // By shell convention, 128 plus the signal number; 9 is the kill signal.
  EXPECT_EQ(result.exitStatus, 128 + 9);
  EXPECT_EQ(result.standardOutput, "before\n");
}

}  // namespace
}  // namespace zentup::platform
