/*
 * Wraps std::filesystem calls in their error_code forms, so a failure becomes false or -1 and is
 * never thrown. Every call except replaceFile refuses an empty path before touching the disk.
 */
#include "platform/filesystem.h"

#include <filesystem>
#include <system_error>

namespace zentup::platform {
namespace fs = std::filesystem;

bool pathExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::exists(path, ec);
}

bool isDirectory(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool isRegularFile(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool isSymbolicLink(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::is_symlink(path, ec);
}

bool createDirectory(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  fs::create_directory(path, ec);
  // Checks the outcome rather than the call's result, which is false when the directory already
  // existed, so an existing directory counts as success.
  return isDirectory(path);
}

bool removeFile(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::remove(path, ec);
}

std::int64_t fileSize(const std::string& path) {
  if (path.empty()) return -1;
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  // A missing path or one that is not a regular file sets the error code, which gives -1.
  if (ec) return -1;
  return static_cast<std::int64_t>(size);
}

bool replaceFile(const std::string& source, const std::string& target) {
  std::error_code ec;
  fs::rename(source, target, ec);
  return !ec;
}

}  // namespace zentup::platform
