/*
 * Checks the path-text helpers, the choice of configuration and logs folders, and the parsing of
 * registry-number text. Each test calls the function directly with literal text. Location tests
 * use a TempFolder whose real subfolders make resolveConfigLocation's existence checks take each
 * branch.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/config_folder.h"
#include "config/errors.h"
#include "config/numbers.h"
#include "platform/paths.h"
#include "support/temp_folder.h"

namespace zentup {
namespace {

using test::TempFolder;

// A trailing separator on the first part and a leading one on the second collapse into one, and an
// empty first part still gives a leading separator: "" and "a.json" give "/a.json".
TEST(PathText, JoinDropsOneSeparatorOnEitherSide) {
  EXPECT_EQ(platform::joinPath("/cfg/", "/a.json"), "/cfg/a.json");
  EXPECT_EQ(platform::joinPath("/cfg", "a.json"), "/cfg/a.json");
  EXPECT_EQ(platform::joinPath("", "a.json"), "/a.json");
}

// The result is the text up to and including the last separator, so a path ending in a separator
// comes back unchanged, and a bare name gives "".
TEST(PathText, ParentFolderKeepsItsSeparator) {
  EXPECT_EQ(platform::parentFolderOf("/A/B"), "/A/");
  EXPECT_EQ(platform::parentFolderOf("/A/B/"), "/A/B/");
  EXPECT_EQ(platform::parentFolderOf("name.txt"), "");
}

TEST(PathText, SplitsNameAndExtension) {
  const auto parts = platform::splitPath("/logs/orblog.txt");
  EXPECT_EQ(parts.directory, "/logs/");
  EXPECT_EQ(parts.name, "orblog");
  EXPECT_EQ(parts.extension, ".txt");
  EXPECT_EQ(platform::upperExtensionOf("/x/update.s37"), ".S37");
  // The dot in "/x.d/update" belongs to a folder name, so the file has no extension and the result
  // is empty.
  EXPECT_EQ(platform::upperExtensionOf("/x.d/update"), "");
}

// A non-empty setting is used as given unless it holds "//". In that case the fallback applies:
// with no Configuration folder beside temp/bin, the folder next to bin, temp/Configuration, is
// chosen.
TEST(ConfigLocation, SettingWinsUnlessItHoldsDoubleSlash) {
  TempFolder temp;
  EXPECT_EQ(resolveConfigLocation("/nowhere/cfg", temp.file("bin/zentup")).folder, "/nowhere/cfg");
  EXPECT_FALSE(resolveConfigLocation("/nowhere/cfg", temp.file("bin/zentup")).besideExecutable);
  const ConfigLocation ignored = resolveConfigLocation("C://cfg", temp.file("bin/zentup"));
  EXPECT_EQ(ignored.folder, temp.file("Configuration"));
}

// Once app/bin/Configuration exists, the beside-executable branch is taken, and logs then go to
// app/bin/logs, ignoring the fixed folder passed in.
TEST(ConfigLocation, BesideTheExecutableWhenThatFolderExists) {
  TempFolder temp;
  std::filesystem::create_directories(temp.file("app/bin/Configuration"));
  const ConfigLocation beside = resolveConfigLocation("", temp.file("app/bin/zentup"));
  EXPECT_EQ(beside.folder, temp.file("app/bin/Configuration"));
  EXPECT_TRUE(beside.besideExecutable);
  EXPECT_EQ(logsFolderFor(beside, "/fixed"), temp.file("app/bin/logs"));
}

// Only app/bin exists, so the folder is app/Configuration one level up. Any location with
// besideExecutable false, including one taken from a setting, uses the fixed logs folder.
TEST(ConfigLocation, NextToTheExecutableFolderOtherwiseWithFixedLogs) {
  TempFolder temp;
  std::filesystem::create_directories(temp.file("app/bin"));
  const ConfigLocation next = resolveConfigLocation("", temp.file("app/bin/zentup"));
  EXPECT_EQ(next.folder, temp.file("app/Configuration"));
  EXPECT_FALSE(next.besideExecutable);
  EXPECT_EQ(logsFolderFor(next, "/fixed"), "/fixed");
  EXPECT_EQ(logsFolderFor(ConfigLocation{"/from/setting", false}, "/fixed"), "/fixed");
}

// Leading zeros are accepted, and "12//x" yields 0 rather than throwing. Empty text or non-digits
// throw ConversionError, whose what() is "not a number" and whose text() holds the input.
TEST(RegistryNumberText, Rules) {
  EXPECT_EQ(registryNumberFromText("0042"), 42);
  EXPECT_EQ(registryNumberFromText("12//x"), 0);
  EXPECT_THROW(registryNumberFromText(""), ConversionError);
  EXPECT_THROW(registryNumberFromText("4a"), ConversionError);
  try {
    registryNumberFromText("x1");
    FAIL();
  } catch (const ConversionError& error) {
    EXPECT_STREQ(error.what(), "not a number");
    EXPECT_EQ(error.text(), "x1");
  }
}

}  // namespace
}  // namespace zentup
