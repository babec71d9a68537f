/*
 * Tests AppendFile's three ways of opening a file, writes from several holders at once, and
 * removeIdleFile, on files in a private folder. Each opening is given the text START, which is
 * written only when it creates the file. openAs picks the opening under test, so one table covers
 * all three. removeIdleFile is checked to leave alone any file that an AppendFile still holds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/append_file.h"
#include "support/temp_folder.h"

namespace zentup::platform {
namespace {

using test::readFile;
using test::TempFolder;
using test::writeFile;

constexpr std::string_view kStart = "START\n";

enum class Opening { Open, OpenEmptied, CreateNew };

// Maps the table's choice to the matching AppendFile call.
AppendOpen openAs(AppendFile& file, Opening opening, const std::string& path) {
  switch (opening) {
    case Opening::Open: return file.open(path, kStart);
    case Opening::OpenEmptied: return file.openEmptied(path, kStart);
    case Opening::CreateNew: return file.createNew(path, kStart);
  }
  // Reached only for a value outside the three enumerators.
  return AppendOpen::Failed;
}

TEST(AppendFile, EachOpeningOnAMissingAnExistingAndAnUnreachableFile) {
  struct Case {
    const char* title;
    Opening opening;
    bool existing;
    AppendOpen result;
    std::string content;  // after "line\n" was written (when open)
  };
  // open appends to an existing file without the start text, and openEmptied empties an existing
  // one. createNew refuses an existing file as Taken and leaves its content untouched.
  const std::vector<Case> cases = {
      {"open creates", Opening::Open, false, AppendOpen::Opened, "START\nline\n"},
      {"open appends", Opening::Open, true, AppendOpen::Opened, "old\nline\n"},
      {"emptied creates", Opening::OpenEmptied, false, AppendOpen::Opened, "START\nline\n"},
      {"emptied empties", Opening::OpenEmptied, true, AppendOpen::Opened, "line\n"},
      {"new creates", Opening::CreateNew, false, AppendOpen::Opened, "START\nline\n"},
      {"new finds it taken", Opening::CreateNew, true, AppendOpen::Taken, "old\n"},
  };
  for (const Case& c : cases) {
    TempFolder temp;
    const std::string path = temp.file("log.txt");
    if (c.existing) writeFile(path, "old\n");
    AppendFile file;
    EXPECT_EQ(openAs(file, c.opening, path), c.result) << c.title;
    EXPECT_EQ(file.isOpen(), c.result == AppendOpen::Opened) << c.title;
    EXPECT_EQ(file.created(), c.result == AppendOpen::Opened && !c.existing) << c.title;
    // Writing reports success exactly when the file is open.
    EXPECT_EQ(file.write("line\n"), file.isOpen()) << c.title;
    file.close();
    EXPECT_EQ(readFile(path), c.content) << c.title;

    // A path inside a folder that does not exist fails for every opening and leaves the object
    // closed.
    EXPECT_EQ(openAs(file, c.opening, temp.file("no-such-folder/log.txt")), AppendOpen::Failed) << c.title;
    EXPECT_FALSE(file.isOpen()) << c.title;
  }
}

// Each write lands after everything any writer wrote before it, never at a position of its
// own.
TEST(AppendFile, WritersSideBySideAppendAfterEachOther) {
  TempFolder temp;
  const std::string path = temp.file("log.txt");
  AppendFile first;
  AppendFile second;
  ASSERT_EQ(first.open(path, kStart), AppendOpen::Opened);
  ASSERT_EQ(second.open(path, kStart), AppendOpen::Opened);
  EXPECT_FALSE(second.created());
  ASSERT_TRUE(first.write("a1\n"));
  ASSERT_TRUE(second.write("b1\n"));
  ASSERT_TRUE(first.write("a2\n"));
  // The 100000-byte write lands whole between a2 and a3, not interleaved with the other writer's
  // lines.
  ASSERT_TRUE(second.write(std::string(100000, 'b') + "\n"));
  ASSERT_TRUE(first.write("a3\n"));
  EXPECT_EQ(readFile(path), "START\na1\nb1\na2\n" + std::string(100000, 'b') + "\na3\n");
}

// A file another writer holds is neither deleted nor emptied; once no one holds it, it goes.
TEST(AppendFile, HeldFileIsNeitherDeletedNorEmptied) {
  TempFolder temp;
  const std::string path = temp.file("log.txt");
  AppendFile holder;
  ASSERT_EQ(holder.open(path, kStart), AppendOpen::Opened);
  ASSERT_TRUE(holder.write("kept\n"));

  EXPECT_EQ(removeIdleFile(path), Removal::Held);
  AppendFile second;
  // Opening a held file emptied neither empties nor recreates it, so created() is false and the
  // second write follows kept.
  ASSERT_EQ(second.openEmptied(path, kStart), AppendOpen::Opened);
  EXPECT_FALSE(second.created());
  ASSERT_TRUE(second.write("second\n"));
  EXPECT_EQ(readFile(path), "START\nkept\nsecond\n");
  EXPECT_EQ(removeIdleFile(path), Removal::Held) << "held by two";

  holder.close();
  EXPECT_EQ(removeIdleFile(path), Removal::Held) << "still held by the second";
  second.close();
  // Removal succeeds only once every holder has closed.
  EXPECT_EQ(removeIdleFile(path), Removal::Removed);
  EXPECT_FALSE(test::fileExists(path));
}

TEST(AppendFile, IdleFileIsRemovedFromTheSizeAsked) {
  TempFolder temp;
  const std::string path = temp.file("log.txt");
  EXPECT_EQ(removeIdleFile(path), Removal::Absent);
  writeFile(path, std::string(999, 'x'));
  // With a minimum size of 1000, a file of 999 bytes gives TooSmall and is left, while exactly
  // 1000 bytes are removed.
  EXPECT_EQ(removeIdleFile(path, 1000), Removal::TooSmall);
  EXPECT_TRUE(test::fileExists(path));
  writeFile(path, std::string(1000, 'x'));
  EXPECT_EQ(removeIdleFile(path, 1000), Removal::Removed);
  EXPECT_FALSE(test::fileExists(path));
}

}  // namespace
}  // namespace zentup::platform
