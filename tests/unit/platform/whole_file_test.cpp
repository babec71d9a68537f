// Reading a whole file into memory: its bytes, and each way a path is no readable regular file
// within the bound.

#include <gtest/gtest.h>

#include <string>

#include "platform/filesystem.h"
#include "platform/whole_file.h"
#include "support/temp_folder.h"

namespace zentup::platform {
namespace {

TEST(WholeFile, BytesOrTheReasonThereAreNone) {
  const test::TempFolder folder;
  // The explicit length 11 keeps the embedded NUL and the 0xFF byte in the content, where a
  // constructor from a C string would stop at the NUL.
  const std::string content("S0\r\n\0\xFF tail", 11);
  test::writeFile(folder.file("payload.S37"), content);
  // A bound equal to the file's 11 bytes still reads the file. The bound of 10 below gives
  // TooLarge, so the bound is inclusive.
  const WholeFile read = readWholeRegularFile(folder.file("payload.S37"), 11);
  ASSERT_EQ(read.status, WholeFile::Status::Read);
  EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), content);

  EXPECT_EQ(readWholeRegularFile(folder.file("payload.S37"), 10).status, WholeFile::Status::TooLarge);
  EXPECT_EQ(readWholeRegularFile(folder.file("absent.S37"), 100).status, WholeFile::Status::Missing);
  ASSERT_TRUE(createDirectory(folder.file("folder.S37")));
  const WholeFile folderRead = readWholeRegularFile(folder.file("folder.S37"), 100);
  // A folder may be reported as NotRegular or as Failed, and either is accepted. Either way it
  // must come with a reason.
  EXPECT_TRUE(folderRead.status == WholeFile::Status::NotRegular || folderRead.status == WholeFile::Status::Failed);
  EXPECT_FALSE(folderRead.reason.empty());
  test::writeFile(folder.file("empty.S37"), "");
  // An empty file is Read with no bytes, not Missing or Failed.
  const WholeFile empty = readWholeRegularFile(folder.file("empty.S37"), 100);
  EXPECT_EQ(empty.status, WholeFile::Status::Read);
  EXPECT_TRUE(empty.bytes.empty());
}

}  // namespace
}  // namespace zentup::platform
