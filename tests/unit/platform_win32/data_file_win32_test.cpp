// The files a run writes on Windows: a plain file of this user opens; links, junctions,
// folders, devices, pipes, files with a second name and files of another user are refused,
// by the opening itself and by every writer that uses it.

#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/append_file.h"
#include "platform/host.h"
#include "platform/shared_append.h"
#include "platform/win32/data_file_win32.h"
#include "platform/win32/unique_handle.h"
#include "support/temp_folder.h"

namespace zentup::platform {
namespace {

using test::readFile;
using test::TempFolder;
using test::writeFile;

// Widens each char on its own, which gives the right wide text for ASCII paths.
std::wstring widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Append-only access; SYNCHRONIZE lets the handle be waited on, as synchronous I/O needs.
constexpr DWORD kAppend = FILE_APPEND_DATA | SYNCHRONIZE;
constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A second name of `target`, or an empty path when the file system makes none.
std::string hardLinkTo(const TempFolder& temp, const std::string& target) {
  // The name is fixed, so one temporary folder holds at most one such link.
  const std::string link = temp.file("second-name.log");
  return CreateHardLinkA(link.c_str(), target.c_str(), nullptr) ? link : std::string();
}

TEST(DataFileWin32, PlainFileOpensAndEverythingElseAtThePathIsRefused) {
  TempFolder temp;
  // The process id keeps pipe names of test processes run at the same time apart.
  const std::string pipeName = "\\\\.\\pipe\\zentup-data-file-test-" + std::to_string(currentProcessId());
  // The pipe must stay open through the loop, or its name would not exist when the case opens it.
  const UniqueHandle pipe(CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_INBOUND, 0, 1, 0, 0, 0, nullptr));
  ASSERT_TRUE(pipe.valid());
  struct Case {
    const char* title;
    // Called once per case, so whatever it makes is made just before its opening.
    std::function<std::string()> place;  // what is at the path, and the path
    bool opens;
    bool created;
    const char* refusal;  // words the refusal holds
  };
  // OPEN_ALWAYS below makes the missing file, so only the first case reports created.
  const std::vector<Case> cases = {
      {"a missing file is made", [&] { return temp.file("new.log"); }, true, true, ""},
      {"a file of this user",
       [&] {
         writeFile(temp.file("old.log"), "old\n");
         return temp.file("old.log");
       },
       true, false, ""},
      {"a folder",
       [&] {
         // The result is not checked; the case expects a refusal either way.
         CreateDirectoryA(temp.file("folder.log").c_str(), nullptr);
         return temp.file("folder.log");
       },
       false, false, "is a folder"},
      {"a file with a second name",
       [&] {
         writeFile(temp.file("first-name.log"), "old\n");
         return hardLinkTo(temp, temp.file("first-name.log"));
       },
       false, false, "has 2 hard links"},
      {"the null device", [] { return std::string("NUL"); }, false, false, "not a file on disk"},
      {"a pipe", [&] { return pipeName; }, false, false, "not a file on disk"},
  };
  for (const Case& c : cases) {
    const std::string path = c.place();
    ASSERT_FALSE(path.empty()) << c.title;
    const DataFileOpening opening = openDataFile(path, kAppend, kShared, OPEN_ALWAYS);
    EXPECT_EQ(opening.file.valid(), c.opens) << c.title << ": " << opening.refusal;
    if (c.opens) {
      EXPECT_EQ(opening.created, c.created) << c.title;
    }
    // A refusal is given exactly when nothing opens.
    EXPECT_EQ(opening.refusal.empty(), c.opens) << c.title;
    // For cases that open, the expected words are "", which find locates at 0 in any text, so the
    // check only bites for refusals.
    EXPECT_NE(opening.refusal.find(c.refusal), std::string::npos) << c.title << ": " << opening.refusal;
  }
  EXPECT_EQ(readFile(temp.file("first-name.log")), "old\n");
}

// The reparse data of a junction (a mount point): the folder it leads to, in the system's form.
struct JunctionData {
  // A mount-point reparse buffer: tag, data length and reserved word, then byte offsets and
  // lengths of the substitute and print names, which both live in names.
  DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  WORD length = 0;
  WORD reserved = 0;
  WORD targetOffset = 0;
  WORD targetLength = 0;
  WORD printOffset = 0;
  WORD printLength = 0;
  wchar_t names[512] = {};
};

bool makeJunction(const std::string& at, const std::string& folder) {
  if (!CreateDirectoryA(at.c_str(), nullptr)) return false;
  const UniqueHandle handle(CreateFileA(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return false;
  const std::wstring target = L"\\??\\" + widened(folder);
  JunctionData data;
  data.targetLength = static_cast<WORD>(target.size() * sizeof(wchar_t));
  std::memcpy(data.names, target.c_str(), data.targetLength);
  // The print name starts after the substitute name's terminator, two bytes on; its length stays
  // 0.
  data.printOffset = static_cast<WORD>(data.targetLength + sizeof(wchar_t));
  // Four WORD fields (8 bytes), the substitute name and two terminators. For a target text of 8
  // characters: targetLength 16, printOffset 18, length 8+16+4 = 28, and DeviceIoControl gets 8
  // more for tag, length and reserved, 36 in all.
  data.length = static_cast<WORD>(4 * sizeof(WORD) + data.targetLength + 2 * sizeof(wchar_t));
  DWORD returned = 0;
  return DeviceIoControl(handle.get(), FSCTL_SET_REPARSE_POINT, &data, 8 + data.length, nullptr, 0, &returned,
                         nullptr) != 0;
}

// Made where the system makes them (a symbolic link needs the right to make one, or the
// developer mode); Wine makes no junction, and its symbolic links do not show as reparse
// points, so these cases are left out there.
TEST(DataFileWin32, SymbolicLinkAndJunctionAreRefusedAsThemselves) {
  TempFolder temp;
  writeFile(temp.file("target.log"), "target\n");
  CreateDirectoryA(temp.file("target-folder").c_str(), nullptr);
  // Lets the symbolic link be made without the privilege where the system allows it.
  constexpr DWORD kAllowUnprivilegedCreate = 0x2;
  struct Case {
    const char* title;
    std::string path;
    std::function<bool()> make;
  };
  const std::vector<Case> cases = {
      {"a symbolic link to a file", temp.file("link.log"),
       [&] {
         return CreateSymbolicLinkA(temp.file("link.log").c_str(), temp.file("target.log").c_str(),
                                    kAllowUnprivilegedCreate) != 0;
       }},
      {"a junction to a folder", temp.file("junction.log"),
       [&] { return makeJunction(temp.file("junction.log"), temp.file("target-folder")); }},
  };
  // Counts only cases that really became reparse points; the others are skipped, not failed.
  int made = 0;
  for (const Case& c : cases) {
    if (!c.make()) continue;
    const DWORD attributes = GetFileAttributesA(c.path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) continue;
    ++made;
    const DataFileOpening opening = openDataFile(c.path, kAppend, kShared, OPEN_ALWAYS);
    EXPECT_FALSE(opening.file.valid()) << c.title;
    EXPECT_NE(opening.refusal.find("is a symbolic link or a junction"), std::string::npos)
        << c.title << ": " << opening.refusal;
  }
  // Neither refusal followed a link and wrote into the target.
  EXPECT_EQ(readFile(temp.file("target.log")), "target\n");
  // Skips after the loop, so the cases that could be made are still checked.
  if (made < static_cast<int>(cases.size())) {
    GTEST_SKIP() << cases.size() - made << " of the links could not be made as reparse points here";
  }
}

// TRUNCATE_EXISTING and CREATE_ALWAYS would empty the file before its shape and owner could be
// checked.
TEST(DataFileWin32, OpeningsThatWouldEmptyAFileBeforeItsChecksAreNotMade) {
  TempFolder temp;
  const std::string path = temp.file("kept.log");
  writeFile(path, "kept\n");
  // Both constants are cast to DWORD so the braced list has one element type.
  for (const DWORD disposition : {static_cast<DWORD>(TRUNCATE_EXISTING), static_cast<DWORD>(CREATE_ALWAYS)}) {
    const DataFileOpening opening = openDataFile(path, GENERIC_WRITE, 0, disposition);
    EXPECT_FALSE(opening.file.valid()) << disposition;
    EXPECT_EQ(opening.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << disposition;
  }
  EXPECT_EQ(readFile(path), "kept\n");
}

// What the system says of an opened object, including what Wine cannot make (a reparse point).
TEST(DataFileWin32, ShapeOfTheObjectDecides) {
  // Type, attributes and link count as the system reports them for an open handle.
  struct Case {
    const char* title;
    DWORD type;
    DWORD attributes;
    DWORD links;
    const char* refusal;
  };
  // A reparse point is reported as a link even when it is also a folder, and a link count above 1
  // is given in the words, as "has 3 hard links" for 3.
  const std::vector<Case> cases = {
      {"a plain file", FILE_TYPE_DISK, FILE_ATTRIBUTE_NORMAL, 1, ""},
      {"an archived read-only file", FILE_TYPE_DISK, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 1, ""},
      {"a symbolic link", FILE_TYPE_DISK, FILE_ATTRIBUTE_REPARSE_POINT, 1, "is a symbolic link or a junction"},
      {"a junction", FILE_TYPE_DISK, FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, 1,
       "is a symbolic link or a junction"},
      {"a folder", FILE_TYPE_DISK, FILE_ATTRIBUTE_DIRECTORY, 1, "is a folder"},
      {"three names", FILE_TYPE_DISK, FILE_ATTRIBUTE_ARCHIVE, 3, "has 3 hard links"},
      {"a character device", FILE_TYPE_CHAR, 0, 0, "is not a file on disk (a device or a pipe)"},
      {"a pipe", FILE_TYPE_PIPE, 0, 0, "is not a file on disk (a device or a pipe)"},
      {"unknown", FILE_TYPE_UNKNOWN, 0, 0, "is not a file on disk (a device or a pipe)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dataFileShapeRefusal({c.type, c.attributes, c.links}), c.refusal) << c.title;
  }
}

// Wine gives every file the running user as its owner, so the rule is shown on identifiers.
TEST(DataFileWin32, AnotherUsersFileIsWrittenOnlyInAFolderOfTheAdministratorsOrTheSystem) {
  // The running user and the token's default owner; an empty Sid() stands for an owner that could
  // not be read.
  const RunIdentity me{Sid::fromText("S-1-5-21-7-7-7-1001"), Sid::fromText("S-1-5-21-7-7-7-513")};
  const Sid other = Sid::fromText("S-1-5-21-7-7-7-1002");
  const Sid administrators = Sid::fromText("S-1-5-32-544");
  const Sid system = Sid::fromText("S-1-5-18");
  const Sid users = Sid::fromText("S-1-5-32-545");
  struct Case {
    const char* title;
    Sid file;
    Sid folder;
    bool accepted;
  };
  // Per these cases, the user, the default owner, the administrators and the system are accepted
  // owners anywhere; any other owner is accepted only in a folder owned by the administrators or
  // the system.
  const std::vector<Case> cases = {
      {"own file in another user's folder", me.user, other, true},
      {"file of the token's default owner", me.defaultOwner, other, true},
      {"file of the administrators", administrators, other, true},
      {"file of the system", system, me.user, true},
      {"another user's file in the administrators' folder", other, administrators, true},
      {"another user's file in the system's folder", other, system, true},
      {"another user's file in this user's folder", other, me.user, false},
      {"another user's file in that user's folder", other, other, false},
      {"another user's file where the folder's owner is unknown", other, Sid(), false},
      {"a file of the group Users in this user's folder", users, me.user, false},
      {"a file whose owner is unknown", Sid(), administrators, false},
  };
  // Guards against a SID text that failed to parse, which would make the cases meaningless.
  ASSERT_FALSE(me.user.empty());
  for (const Case& c : cases) EXPECT_EQ(dataFileOwnerAccepted(c.file, c.folder, me), c.accepted) << c.title;
}

// No writer writes, empties or locks through a second name of a file kept elsewhere.
TEST(DataFileWin32, EveryWriterLeavesAFileWithASecondNameAsItIs) {
  // Each writer is aimed at the second name of kept.txt; the history cases aim the record file or
  // the lock file there.
  struct Case {
    const char* title;
    std::function<bool(const TempFolder&, const std::string&)> write;  // true when it wrote
  };
  const std::vector<Case> cases = {
      {"a log opened", [](const TempFolder&, const std::string& path) {
         AppendFile file;
         return file.open(path, "START\n") == AppendOpen::Opened && file.write("line\n");
       }},
      {"a log opened emptied", [](const TempFolder&, const std::string& path) {
         AppendFile file;
         return file.openEmptied(path, "START\n") == AppendOpen::Opened && file.write("line\n");
       }},
      {"a history record", [](const TempFolder& temp, const std::string& path) {
         const SharedAppendFile history{path, temp.file("history.old"), temp.file("history.lock"), 1 << 20};
         const SharedFileStatus status = appendSharedRecord(history, "record\n");
         // The history writer's reason names the hard links.
         EXPECT_NE(status.reason.find("hard links"), std::string::npos) << status.reason;
         return status.ok();
       }},
      {"the history's lock file", [](const TempFolder& temp, const std::string& path) {
         const SharedAppendFile history{temp.file("history.log"), temp.file("history.old"), path, 1 << 20};
         const SharedFileStatus status = appendSharedRecord(history, "record\n");
         EXPECT_NE(status.reason.find("hard links"), std::string::npos) << status.reason;
         return status.ok();
       }},
  };
  for (const Case& c : cases) {
    // A fresh folder per case, since hardLinkTo always uses the same name.
    TempFolder temp;
    const std::string kept = temp.file("kept.txt");
    writeFile(kept, "kept\n");
    const std::string second = hardLinkTo(temp, kept);
    ASSERT_FALSE(second.empty()) << c.title;
    EXPECT_FALSE(c.write(temp, second)) << c.title;
    EXPECT_EQ(readFile(kept), "kept\n") << c.title;
    // A refused lock file means the history itself is never created.
    EXPECT_FALSE(test::fileExists(temp.file("history.log"))) << c.title;
  }
}

}  // namespace
}  // namespace zentup::platform
