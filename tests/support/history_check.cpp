/*
 * Runs the source tree's history checker with python3 on one history file and expects it to exit
 * with status 0. It checks nothing, and passes, where python3 or its jsonschema module is absent.
 */
#include "support/history_check.h"

#include <gtest/gtest.h>

#include "platform/process.h"

namespace zentup::test {

void expectHistoryMatchesTheSchema(const std::string& historyPath) {
  const std::string python = platform::findInSearchPath("python3");
  if (python.empty()) return;
  platform::ProcessRequest probe;
  probe.arguments = {python, "-c", "import jsonschema"};
  // Importing jsonschema in a throwaway interpreter tells whether the checker could run at all.
  if (platform::runProcess(probe).exitStatus != 0) return;
  platform::ProcessRequest check;
  const std::string source = ZENTUP_SOURCE_DIR;
  check.arguments = {python, source + "/tests/schema/check_history_example.py", source + "/docs/history.schema.json",
                     source + "/docs/manual.md", historyPath};
  const platform::ProcessResult result = platform::runProcess(check);
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
}

}  // namespace zentup::test
