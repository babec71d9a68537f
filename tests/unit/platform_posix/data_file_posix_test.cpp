// The files of the data folder and the logs folders are opened only where no other user could
// have steered them: no link, no FIFO, no second name, no outsider's file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/posix/data_file_posix.h"
#include "platform/posix/unique_fd.h"
#include "support/temp_folder.h"

namespace zentup::platform {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Owner and group given to files in the cases that need root to run chown.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::uintmax_t sizeOf(const std::string& path) { return fs::file_size(path); }

// One row: how to build what stands at path before the open, whether openDataFile must give a
// valid descriptor, and whether building it needs root.
struct Case {
  const char* name;
  std::function<void(TempFolder&, const std::string& path)> make;
  bool opens;
  bool needsRoot;
};

TEST(DataFile, OpensOnlyARegularFileWithOneNameOfATrustedOwner) {
  const std::vector<Case> cases = {
      {"missing, created", [](TempFolder&, const std::string&) {}, true, false},
      {"the run's own file", [](TempFolder&, const std::string& path) { writeText(path, "kept"); }, true, false},
      {"a link to a file elsewhere",
       [](TempFolder& temp, const std::string& path) {
         // The link's target gets the 4 bytes "kept", so the size check below can tell whether the
         // open wrote through the link.
         writeText(temp.file("target"), "kept");
         fs::create_symlink(temp.file("target"), path);
       },
       false, false},
      {"a link that leads nowhere",
       [](TempFolder& temp, const std::string& path) { fs::create_symlink(temp.file("nowhere"), path); }, false,
       false},
      {"a second name of a file elsewhere",
       [](TempFolder& temp, const std::string& path) {
         writeText(temp.file("target"), "kept");
         fs::create_hard_link(temp.file("target"), path);
       },
       false, false},
      {"a FIFO", [](TempFolder&, const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }, false,
       false},
      {"a folder", [](TempFolder&, const std::string& path) { fs::create_directory(path); }, false, false},
      {"another user's file",
       [](TempFolder&, const std::string& path) {
         writeText(path, "kept");
         ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherGroup), 0);
       },
       false, true},
      {"a file of the group that shares the folder",
       [](TempFolder& temp, const std::string& path) {
         // The folder gets the other group, the setgid bit and group write (02775). A file owned
         // by another user of that group is then accepted, unlike the plain other-user case above.
         ASSERT_EQ(::chown(temp.file("logs").c_str(), 0, kOtherGroup), 0);
         ASSERT_EQ(::chmod(temp.file("logs").c_str(), 02775), 0);
         writeText(path, "kept");
         ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherGroup), 0);
       },
       true, true},
  };
  for (const Case& c : cases) {
    // Root-only rows are skipped, not failed, when the test runs without root.
    if (c.needsRoot && ::geteuid() != 0) continue;
    // A fresh folder for each row, so a "target" made by one row is never seen by the next.
    TempFolder temp;
    fs::create_directory(temp.file("logs"));
    const std::string path = temp.file("logs") + "/summary.log";
    c.make(temp, path);
    UniqueFd file(openDataFile(path, O_WRONLY | O_APPEND | O_CREAT, 0644));
    EXPECT_EQ(file.valid(), c.opens) << c.name;
    // Wherever a row made "target", it must still hold its 4 bytes after the open.
    if (fs::exists(temp.file("target"))) EXPECT_EQ(sizeOf(temp.file("target")), 4u) << c.name << ": untouched";
  }
}

TEST(DataFile, EmptyingIsLeftToTheCallerAfterTheChecks) {
  TempFolder temp;
  writeText(temp.file("report.PRF"), "kept");
  // Cleared first, so the EINVAL checked below can only come from this call.
  errno = 0;
  // O_TRUNC is refused with -1 and EINVAL, and the file keeps its 4 bytes. A caller that wants the
  // file emptied must do so itself after openDataFile's checks pass.
  EXPECT_EQ(openDataFile(temp.file("report.PRF"), O_WRONLY | O_TRUNC), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(sizeOf(temp.file("report.PRF")), 4u);
}

}  // namespace
}  // namespace zentup::platform
