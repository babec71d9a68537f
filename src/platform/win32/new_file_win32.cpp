#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/filesystem.h"
#include "platform/win32/data_file_win32.h"
#include "platform/win32/unique_handle.h"

namespace zentup::platform {

namespace {

bool writeWhole(HANDLE file, const std::string& content) {
  std::size_t written = 0;
  while (written < content.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(content.size() - written, 1u << 30));
    DWORD count = 0;
    if (!WriteFile(file, content.data() + written, piece, &count, nullptr) || count == 0) return false;
    written += count;
  }
  return true;
}

}  // namespace

// CREATE_NEW fails on anything at the path, a symbolic link or junction included (it is not
// followed); the data file checks then see the file made (data_file_win32.h). One they refuse
// is removed again, as one that cannot be written whole is.
bool writeNewFile(const std::string& path, const std::string& content) {
  if (path.empty()) return false;
  DataFileOpening opening = openDataFile(path, GENERIC_WRITE, 0, CREATE_NEW);
  if (!opening.file.valid()) {
    if (opening.created) DeleteFileA(path.c_str());
    return false;
  }
  UniqueHandle file = std::move(opening.file);
  const bool whole = writeWhole(file.get(), content);
  const bool closed = CloseHandle(file.release()) != 0;  // a late write error shows here
  if (whole && closed) return true;
  DeleteFileA(path.c_str());
  return false;
}

}  // namespace zentup::platform
