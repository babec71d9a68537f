#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/append_file.h"
#include "platform/posix/unique_fd.h"
#include "support/temp_folder.h"

namespace zentup::platform {
namespace {

using test::readFile;
using test::TempFolder;

// Whether /proc/locks shows a request waiting for a lock on the inode ("-> FLOCK ...").
bool lockRequestWaits(ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string mark = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(mark) != std::string::npos) return true;
  }
  return false;
}

// A writer that opened the file while a deletion held it finds, once it holds the file, that
// the file has no name any more, and opens again: it never writes a file no one can read.
TEST(AppendFilePosix, OpenerThatLostItsFileToADeletionOpensAgain) {
  if (!std::ifstream("/proc/locks").is_open()) GTEST_SKIP() << "no /proc/locks to watch the wait";
  TempFolder temp;
  const std::string path = temp.file("log.txt");
  test::writeFile(path, "old\n");
  struct stat old {};
  ASSERT_EQ(::stat(path.c_str(), &old), 0);
  UniqueFd deletion(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(deletion.get(), LOCK_EX), 0);

  AppendFile file;
  AppendOpen result = AppendOpen::Failed;
  std::thread writer([&] { result = file.open(path, "START\n"); });
  // The writer's own pace decides when it reaches the lock; the bound only ends a hung wait.
  for (int look = 0; look < 60000 && !lockRequestWaits(old.st_ino); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const bool waited = lockRequestWaits(old.st_ino);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  deletion.reset();
  writer.join();
  ASSERT_TRUE(waited);

  EXPECT_EQ(result, AppendOpen::Opened);
  EXPECT_TRUE(file.created());
  ASSERT_TRUE(file.write("line\n"));
  EXPECT_EQ(readFile(path), "START\nline\n");
}

}  // namespace
}  // namespace zentup::platform
