/*
 * Splits a path into drive, directory, name and extension with the C runtime's _splitpath_s, into
 * fixed buffers of 32 characters for the drive and 4096 for each other part.
 */
#include <stdlib.h>

#include "platform/paths.h"

namespace zentup::platform {

namespace {
constexpr std::size_t kDriveChars = 32;
constexpr std::size_t kPartChars = 4096;
}  // namespace

PathParts splitPath(const std::string& path) {
  char drive[kDriveChars] = {};
  char directory[kPartChars] = {};
  char name[kPartChars] = {};
  char extension[kPartChars] = {};
  if (_splitpath_s(path.c_str(), drive, kDriveChars, directory, kPartChars, name, kPartChars, extension,
                   kPartChars) != 0) {
    // Any failure, such as a part longer than its buffer, gives a default PathParts.
    return {};
  }
  return {drive, directory, name, extension};
}

}  // namespace zentup::platform
