/*
 * Joins and cuts path texts using only this platform's separator. parentFolderOf and
 * upperExtensionOf go through splitPath, while the others search the text directly.
 */
#include "platform/paths.h"

#include "platform/host.h"

namespace zentup::platform {

std::string joinPath(const std::string& folder, const std::string& name) {
  const char sep = pathSeparator();
  std::string left = folder;
  if (!left.empty() && left.back() == sep) left.pop_back();
  std::string right = name;
  if (!right.empty() && right.front() == sep) right.erase(0, 1);
  // Only one separator is dropped on each side: folder "/a//" and name "b" give "/a//b", and an
  // empty folder gives "/b".
  return left + sep + right;
}

std::string parentFolderOf(const std::string& path) {
  const PathParts parts = splitPath(path);
  return parts.drive + parts.directory;
}

std::string folderPrefixOf(const std::string& path) {
  const auto cut = path.find_last_of(pathSeparator());
  // Only the platform separator is searched, so on Windows a "/" is not a cut point here.
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string folderOf(const std::string& path) {
  const auto cut = path.find_last_of(pathSeparator());
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string upperExtensionOf(const std::string& path) {
  std::string ext = splitPath(path).extension;
  for (char& c : ext) {
    // Only ASCII letters change, so the result does not depend on the locale.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return ext;
}

}  // namespace zentup::platform
