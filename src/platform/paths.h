#pragma once
// Path texts: splitting into drive, directory, file name and extension, joining and
// cutting, with this platform's separator. Pure text operations; nothing is touched on disk.
// splitPath has one implementation per operating system (posix/, win32/).

#include <string>

namespace zentup::platform {

struct PathParts {
  std::string drive;      // empty on POSIX
  std::string directory;  // ends with the separator when not empty
  std::string name;       // file name without extension
  std::string extension;  // with its dot, empty when none
};

// POSIX: cut at the last "/" and the last dot of the name. Windows: the C library's
// _splitpath_s (drive letter and colon; "\\" and "/" both separate folders; buffers of 32
// characters for the drive and 4096 for each other part, a path that does not fit gives
// no parts at all).
PathParts splitPath(const std::string& path);

// Folder and name joined by exactly one separator (one trailing separator of the folder
// and one leading separator of the name are dropped).
std::string joinPath(const std::string& folder, const std::string& name);

// Drive and directory of the path, ending with the separator ("/a/b" gives "/a/").
std::string parentFolderOf(const std::string& path);

// The path cut after its last separator, keeping it; empty when it has none.
std::string folderPrefixOf(const std::string& path);

// The path cut at its last separator, without it; empty when it has none.
std::string folderOf(const std::string& path);

// The extension of the path with its dot, letters a to z raised to upper case.
std::string upperExtensionOf(const std::string& path);

}  // namespace zentup::platform
