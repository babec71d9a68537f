#include <gtest/gtest.h>

#include "app/run_facts.h"

namespace zentup {
namespace {

// POSIX hands a parent the low eight bits of an exit status, Windows all of it.
#ifdef _WIN32
constexpr bool kWholeStatus = true;
#else
constexpr bool kWholeStatus = false;
#endif

TEST(ExitStatusFor, InformationalRunsEndWithZeroAndPosixKeepsEightBits) {
  struct Case {
    int mappedCode;
    int status;
    int posixStatus;
  };
  const std::vector<Case> cases = {
      {0, 0, 0},   {1, 1, 1},       {3, 3, 3},       {5, 0, 0},       {6, 6, 6},
      {115, 115, 115}, {255, 255, 255}, {256, 256, 0}, {301, 301, 45}, {309, 309, 53},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exitStatusFor(c.mappedCode), kWholeStatus ? c.status : c.posixStatus) << c.mappedCode;
  }
}

}  // namespace
}  // namespace zentup
