// A history append that the disk cannot take whole (here the process's file size limit, which
// fails a write as a full disk does) is cut back, so that the file ends with its last whole record.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/shared_append.h"
#include "support/temp_folder.h"

namespace zentup::platform {
namespace {

TEST(SharedAppendPosix, AnAppendTheDiskCannotTakeWholeIsCutBack) {
  const test::TempFolder folder;
  const SharedAppendFile file{folder.file("records.jsonl"), folder.file("records.1.jsonl"),
                              folder.file("records.jsonl.lock"), 1000000};
  const std::string kept = "{\"whole\":1}\n";
  test::writeFile(file.path, kept);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for ten more bytes: the next record is written in part, then refused.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(kept.size() + 10), static_cast<rlim_t>(kept.size() + 10)};
    setrlimit(RLIMIT_FSIZE, &limit);
    const SharedFileStatus status = appendSharedRecord(file, "{\"next\":2,\"padding\":\"" + std::string(60, 'x') + "\"}\n");
    _exit(status.ok() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the append was reported as a failure";
  EXPECT_EQ(test::readFile(file.path), kept);
  ASSERT_TRUE(appendSharedRecord(file, "{\"after\":3}\n").ok());
  EXPECT_EQ(test::readFile(file.path), kept + "{\"after\":3}\n");
}

}  // namespace
}  // namespace zentup::platform
