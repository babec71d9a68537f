/*
 * Checks the closing line printed on exit, the legacy mapping of three-digit codes, which codes
 * count as completion codes, and the Windows name chosen from version and build.
 */
#include <gtest/gtest.h>

#include "app/exit_path.h"
#include "app/host_environment.h"

namespace zentup {
namespace {

// With empty text every code prints as 0. Text with a leading space, as the completion results
// have, follows "code N:"; other text, with codes 1, 101 and 6, is wrapped as "(Error: ...)".
TEST(ClosingLine, ResultsAndErrors) {
  EXPECT_EQ(closingLine(0, ""), "Exiting with code 0");
  EXPECT_EQ(closingLine(5, ""), "Exiting with code 0");
  EXPECT_EQ(closingLine(0, " (Success)"), "Exiting with code 0:  (Success)");
  EXPECT_EQ(closingLine(3, " (Model numbers don't match)"), "Exiting with code 3:  (Model numbers don't match)");
  EXPECT_EQ(closingLine(1, "Unknown device profile."), "Exiting with code 1 (Error: Unknown device profile.)");
  EXPECT_EQ(closingLine(101, "Unknown device profile."), "Exiting with code 101 (Error: Unknown device profile.)");
  EXPECT_EQ(closingLine(6, "x"), "Exiting with code 6 (Error: x)");
}

// 101-199 map to 1, 201-299 to 0 and 301-309 to 6, while codes below 101, the round hundreds and
// 310 stay as they are.
TEST(LegacyMapping, ThreeDigitRanges) {
  const std::vector<std::pair<int, int>> cases = {{0, 0},   {2, 2},   {5, 5},   {100, 100}, {101, 1}, {134, 1},
                                                  {199, 1}, {200, 200}, {201, 0}, {299, 0},  {300, 300},
                                                  {301, 6}, {309, 6}, {310, 310}};
  for (const auto& [code, mapped] : cases) EXPECT_EQ(legacyCode(code), mapped) << code;
}

TEST(CompletionCodes, AreZeroToFourButOne) {
  for (int code : {0, 2, 3, 4}) EXPECT_TRUE(isCompletionCode(code));
  for (int code : {1, 5, 6, 101, 301}) EXPECT_FALSE(isCompletionCode(code));
}

// Version 10.0 is told apart by build alone: 22000 and above is Windows 11, 21999 is Windows 10.
TEST(WindowsNames, ByVersionAndBuild) {
  EXPECT_EQ(windowsNameForVersion("10.0", 22000), "Windows 11");
  EXPECT_EQ(windowsNameForVersion("10.0", 21999), "Windows 10");
  EXPECT_EQ(windowsNameForVersion("6.1", 0), "Windows 7");
  EXPECT_EQ(windowsNameForVersion("6.4", 0), "Unknown");
  EXPECT_EQ(windowsNameForVersion("5.2", 0), "Windows XP x64 PRO");
}

}  // namespace
}  // namespace zentup
