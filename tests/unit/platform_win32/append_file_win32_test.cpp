#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/append_file.h"
#include "platform/win32/unique_handle.h"
#include "support/temp_folder.h"

namespace zentup::platform {
namespace {

// A file another program holds without sharing anything: a writer's opening is refused for
// as long as the bounded retries last, a creation finds the place taken, a deletion leaves
// the file; once the other program lets go, the file opens.
TEST(AppendFileWin32, FileHeldExclusivelyElsewhereIsLeftAlone) {
  test::TempFolder temp;
  const std::string path = temp.file("log.txt");
  test::writeFile(path, "theirs\n");
  UniqueHandle exclusive(
      CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(exclusive.valid());

  AppendFile file;
  EXPECT_EQ(file.open(path, "START\n"), AppendOpen::Failed);
  EXPECT_EQ(file.openEmptied(path, "START\n"), AppendOpen::Failed);
  EXPECT_EQ(file.createNew(path, "START\n"), AppendOpen::Taken);
  EXPECT_EQ(removeIdleFile(path), Removal::Held);
  exclusive.reset();
  EXPECT_EQ(test::readFile(path), "theirs\n");

  ASSERT_EQ(file.open(path, "START\n"), AppendOpen::Opened);
  EXPECT_FALSE(file.created());
  ASSERT_TRUE(file.write("ours\n"));
  file.close();
  EXPECT_EQ(test::readFile(path), "theirs\nours\n");
}

}  // namespace
}  // namespace zentup::platform
