/*
 * Reads a whole regular file into memory under a size limit, and sorts each failure into a status
 * (missing, not regular, too large, failed) with the system's message as its reason. The file
 * opens with full sharing, so that other writers and renamers are not turned away. The handle's
 * type and size are checked before any read. The read then loops until end of file, so a file that
 * grows after its size was taken is still held to the limit.
 */
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/whole_file.h"
#include "platform/win32/unique_handle.h"

namespace zentup::platform {

namespace {

// Builds a failed result: the status, plus the system's text for the code with trailing line
// breaks and spaces removed, or "error <code>" when the system has none.
WholeFile failure(WholeFile::Status status, DWORD error) {
  WholeFile file;
  file.status = status;
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<char*>(&text), 0, nullptr);
  file.reason = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!file.reason.empty() && (file.reason.back() == '\n' || file.reason.back() == '\r' || file.reason.back() == ' ')) {
    file.reason.pop_back();
  }
  if (file.reason.empty()) file.reason = "error " + std::to_string(error);
  return file;
}

}  // namespace

// A folder is not opened without FILE_FLAG_BACKUP_SEMANTICS; a pipe or a device opens, and its
// type is told on the handle before anything is read.
WholeFile readWholeRegularFile(const std::string& path, std::int64_t largest) {
  UniqueHandle handle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return failure(WholeFile::Status::Missing, error);
    // A folder fails the open with access denied, and its attributes tell it apart. The second
    // test is needed because INVALID_FILE_ATTRIBUTES has every bit set, the directory bit
    // included.
    if (error == ERROR_ACCESS_DENIED && (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return failure(WholeFile::Status::NotRegular, error);
    }
    return failure(WholeFile::Status::Failed, error);
  }
  // Only FILE_TYPE_DISK is read; any other handle type is reported as not regular, with
  // ERROR_INVALID_FUNCTION as its reason.
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) return failure(WholeFile::Status::NotRegular, ERROR_INVALID_FUNCTION);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle.get(), &size)) return failure(WholeFile::Status::Failed, GetLastError());
  if (size.QuadPart > largest) return failure(WholeFile::Status::TooLarge, ERROR_FILE_TOO_LARGE);
  WholeFile file;
  // One byte more than the size, so that a full buffer shows the file has grown. For example, a
  // 10-byte file gets 11 bytes, and an 11th byte read means more is there.
  file.bytes.resize(static_cast<std::size_t>(size.QuadPart) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == file.bytes.size()) {
      // The buffer is full: past the limit the read stops as too large, and otherwise the buffer
      // grows by 64 KiB.
      if (static_cast<std::int64_t>(filled) > largest) return failure(WholeFile::Status::TooLarge, ERROR_FILE_TOO_LARGE);
      file.bytes.resize(filled + 65536);
    }
    DWORD got = 0;
    // At most 1 MiB per ReadFile, which keeps the count inside a DWORD.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(file.bytes.size() - filled, 1u << 20));
    if (!ReadFile(handle.get(), file.bytes.data() + filled, want, &got, nullptr)) {
      return failure(WholeFile::Status::Failed, GetLastError());
    }
    // On this synchronous handle, a successful read of 0 bytes is end of file.
    if (got == 0) break;
    filled += got;
  }
  if (static_cast<std::int64_t>(filled) > largest) return failure(WholeFile::Status::TooLarge, ERROR_FILE_TOO_LARGE);
  file.bytes.resize(filled);
  file.status = WholeFile::Status::Read;
  return file;
}

}  // namespace zentup::platform
