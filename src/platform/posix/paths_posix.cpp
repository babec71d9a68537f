/*
 * Splits a path at its last separator into a folder that keeps its trailing separator, a name, and
 * an extension that starts at the last dot.
 */
#include "platform/paths.h"

#include "platform/host.h"

namespace zentup::platform {

PathParts splitPath(const std::string& path) {
  PathParts parts;
  const auto cut = path.find_last_of(pathSeparator());
  std::string file = path;
  if (cut != std::string::npos) {
    parts.directory = path.substr(0, cut + 1);
    file = path.substr(cut + 1);
  }
  const auto dot = file.find_last_of('.');
  // A leading dot with later dots stays in the name: ".a.b" gives the name ".a" and the extension
  // ".b".
  if (dot != std::string::npos && dot != 0) {
    parts.name = file.substr(0, dot);
    parts.extension = file.substr(dot);
  } else if (dot == 0 && file.size() > 1 && file.find('.', 1) == std::string::npos) {
    // a name such as ".S37" has only an extension
    parts.extension = file;
  } else {
    parts.name = file;
  }
  return parts;
}

}  // namespace zentup::platform
