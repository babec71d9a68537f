#pragma once
// Small file-system operations on path texts. Failures are reported as values, never thrown.

#include <cstdint>
#include <string>

namespace zentup::platform {

bool pathExists(const std::string& path);
bool isDirectory(const std::string& path);
// A regular file at the path, or a symbolic link that leads to one.
bool isRegularFile(const std::string& path);
// A symbolic link at the path itself, whether or not its target exists.
bool isSymbolicLink(const std::string& path);
// Creates the last level of the path only; true when it exists as a directory afterwards.
bool createDirectory(const std::string& path);
// Deletes a file; a missing file is not an error (returns false, nothing happens).
bool removeFile(const std::string& path);
// Size in bytes, or -1 when the file does not exist or cannot be examined.
std::int64_t fileSize(const std::string& path);
// Creates a new file holding `content`, only when nothing exists at the path yet: never
// through a symbolic link, never over an existing file. A file that cannot be written whole
// is removed again. True when the file now holds the content.
bool writeNewFile(const std::string& path, const std::string& content);
// Replaces `target` by `source` in one step (rename within one folder).
bool replaceFile(const std::string& source, const std::string& target);

}  // namespace zentup::platform
