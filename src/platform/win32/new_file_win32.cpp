#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/filesystem.h"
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

// CREATE_NEW fails on anything at the path; FILE_FLAG_OPEN_REPARSE_POINT keeps a symbolic link
// or junction there from being followed.
bool writeNewFile(const std::string& path, const std::string& content) {
  if (path.empty()) return false;
  UniqueHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return false;
  const bool whole = writeWhole(file.get(), content);
  const bool closed = CloseHandle(file.release()) != 0;  // a late write error shows here
  if (whole && closed) return true;
  DeleteFileA(path.c_str());
  return false;
}

}  // namespace zentup::platform
